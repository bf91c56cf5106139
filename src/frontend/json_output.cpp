#include "frontend/json_output.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "frontend/number_text.h"

namespace powell {
namespace {

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes, UTF-8 included, as they are.
std::string quoted(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string number(double value) { return std::isfinite(value) ? roundTripText(value) : "null"; }

// "name": value, and "name_text": "nan" after it when value is not finite.
std::string numberField(const char* name, double value) {
  std::string field = quoted(name) + ": " + number(value);
  if (!std::isfinite(value)) {
    field += ", " + quoted(std::string(name) + "_text") + ": " + quoted(roundTripText(value));
  }
  return field;
}

std::string pointFields(std::span<const double> x) {
  std::string values;
  std::string texts;
  bool allFinite = true;
  for (const double coordinate : x) {
    if (!values.empty()) {
      values += ", ";
      texts += ", ";
    }
    values += number(coordinate);
    texts += quoted(roundTripText(coordinate));
    allFinite = allFinite && std::isfinite(coordinate);
  }
  std::string fields = "\"x\": [" + values + "]";
  if (!allFinite) {
    fields += ", \"x_text\": [" + texts + "]";
  }
  return fields;
}

std::string settingsFields(const RunSettings& settings, Method method) {
  return "\"library\": " + quoted(settings.dllPath) + ", \"n\": " + std::to_string(settings.vars) + ", " +
         numberField("eps", settings.eps) + ", \"max_iter\": " + std::to_string(settings.maxIter) + ", " +
         numberField("step", settings.step) + ", \"method\": " + quoted(std::string(methodName(method)));
}

}  // namespace

const char* jsonStatusName(Status status) {
  switch (status) {
    case Status::converged:
      return "converged";
    case Status::maxIterations:
      return "max_iterations";
    case Status::stoppedByCallback:
      return "stopped";
    case Status::evaluationLimit:
      return "evaluation_limit";
    case Status::timeLimit:
      return "time_limit";
    case Status::targetReached:
      return "target_reached";
    case Status::interrupted:
      return "interrupted";
  }
  return "error";
}

void writeJsonReport(std::ostream& out, const JsonReport& report) {
  std::string json = "{\"status\": " + quoted(report.status) + ", \"message\": " + quoted(report.message);
  if (report.result != nullptr) {
    const Result& result = *report.result;
    json += ", " + pointFields(result.x) + ", " + numberField("f", result.f) +
            ", \"iterations\": " + std::to_string(result.iterations) +
            ", \"evaluations\": " + std::to_string(result.evaluations) + ", " + numberField("seconds", report.seconds);
  }
  if (report.settings != nullptr) {
    json += ", " + settingsFields(*report.settings, report.method);
  }
  out << json << "}\n";
  out.flush();
}

}  // namespace powell
