# bash completion for powell: options before LIB, method names after
# --method, files for --history and --resume, programs for --command, and
# objective libraries for LIB (none after --command, which replaces LIB).
#
# bash splits "--name=value" into the words "--name", "=" and "value"
# (= is in COMP_WORDBREAKS), so an option's value may follow "=" as well as
# a space.
_powell() {
  local current previous word option
  current="${COMP_WORDS[COMP_CWORD]}"
  previous="${COMP_WORDS[COMP_CWORD-1]}"

  # Past LIB (the first word that is neither an option nor an option's
  # value, or anything after --), the arguments are numbers: nothing to complete.
  local i=1 program=""
  while [ "$i" -lt "$COMP_CWORD" ]; do
    word="${COMP_WORDS[i]}"
    case "$word" in
      --) return 0 ;;
      =) i=$((i + 2)); continue ;;  # the value after "--name="
      --max-evals|--max-time|--target|--history|--resume|--method|--lower|--upper|--start|--command|--jobs|--eval-timeout|--objective-arg|--noise-level)
        [ "$word" = --command ] && program=yes
        if [ "${COMP_WORDS[i+1]:-}" = "=" ]; then
          i=$((i + 1))
        else
          i=$((i + 2))
        fi
        continue ;;
      -*) ;;
      *) return 0 ;;
    esac
    i=$((i + 1))
  done

  # The option whose value is being typed: "--name value", "--name=" or "--name=val".
  option="$previous"
  if [ "$current" = "=" ]; then
    option="$previous"
    current=""
  elif [ "$previous" = "=" ] && [ "$COMP_CWORD" -ge 2 ]; then
    option="${COMP_WORDS[COMP_CWORD-2]}"
  fi
  case "$option" in
    --method)
      # Each line of --list-methods is a name, then (after a tab) what the
      # method is for: only the first field is a word to offer.
      mapfile -t COMPREPLY < <(compgen -W "$(powell --list-methods 2>/dev/null | cut -f1)" -- "$current")
      return 0 ;;
    --history|--resume)
      mapfile -t COMPREPLY < <(compgen -f -- "$current")
      return 0 ;;
    --command)
      mapfile -t COMPREPLY < <(compgen -c -- "$current")
      return 0 ;;
    --max-evals|--max-time|--target|--lower|--upper|--start|--jobs|--eval-timeout|--objective-arg|--noise-level)
      return 0 ;;
  esac

  if [[ "$current" == -* ]]; then
    local options="-h --help --version --list-methods --method --lower= --upper= --start= --max-evals --max-time
      --target --json --history --resume --recheck-objective --history-unlocked --command --jobs --eval-timeout --objective-arg --estimate-noise --noise-level --progress --verbose --"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
    [[ "${COMPREPLY[0]}" == *= ]] && compopt -o nospace
    return 0
  fi
  # With --command the start point comes next: numbers, nothing to complete.
  [ -n "$program" ] && return 0
  # LIB: objective libraries and folders.
  local candidate
  COMPREPLY=()
  while IFS= read -r candidate; do
    if [[ -d "$candidate" || "$candidate" == *.so || "$candidate" == *.dll ]]; then
      COMPREPLY+=("$candidate")
    fi
  done < <(compgen -f -- "$current")
  compopt -o filenames
}
complete -F _powell powell
