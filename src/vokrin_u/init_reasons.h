#pragma once

// What a control's Init found wrong with its layout cell, handed back to the construction, so
// that a configuration check can say why a control is discarded or what it does wrongly. Init
// logs its checks as it always has; a reason is the same decision kept beside its log line, never
// read back from the log.

#include <string>
#include <string_view>
#include <vector>

namespace vokrin_u {

class TInitReasons {
public:
    struct Reason {
        std::string key;   // the layout key it concerns: "Component", "KeyComponent"
        std::string text;  // as the log line says it, without its leading blanks
    };

    // A failed check: logs `indent` + `text` and keeps `text` as an error.
    void Error(std::string key, std::string_view indent, std::string text);
    // A value kept within bounds: logs "WARNING: " + `text` and keeps `text` as a warning.
    void LoggedWarning(std::string key, std::string text);
    // What works, though probably not as meant, and that the panel does not log: kept only.
    void Warning(std::string key, std::string text);

    const std::vector<Reason>& Errors() const { return errors_; }
    const std::vector<Reason>& Warnings() const { return warnings_; }

private:
    std::vector<Reason> errors_;
    std::vector<Reason> warnings_;
};

}  // namespace vokrin_u
