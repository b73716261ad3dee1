/*
 * Collects what was found wrong with a layout cell in two lists, errors and warnings, each in call
 * order.
 */
#include "vokrin_u/init_reasons.h"

#include <utility>

#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_u {

void TInitReasons::Error(std::string key, std::string_view indent, std::string text) {
    vokrin_mem_u::LogWrite(std::string(indent) + text);
    // Moves the text only after the log line has used it.
    errors_.push_back({std::move(key), std::move(text)});
}

void TInitReasons::LoggedWarning(std::string key, std::string text) {
    vokrin_mem_u::LogWrite("WARNING: " + text);
    Warning(std::move(key), std::move(text));
}

void TInitReasons::Warning(std::string key, std::string text) {
    warnings_.push_back({std::move(key), std::move(text)});
}

}  // namespace vokrin_u
