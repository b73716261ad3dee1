/*
 * Builds a list of named rules, then scans the arguments against it from left to right. The typed
 * helpers wrap the caller's destination pointer in a closure and pass it to Option, so Parse needs
 * no knowledge of value types. Each setup call returns the parser itself, which lets rules and
 * parse stand in one expression. The destinations are kept as plain pointers and must outlive the
 * call to Parse.
 */
#include "vokrin_plant/option_parser.h"

#include <set>

#include "vokrin_plant/tool_arguments.h"

namespace vokrin_plant {
namespace {

// The longest time an option takes, in seconds: some four months.
constexpr double kMostSeconds = 1e7;

}  // namespace

OptionParser& OptionParser::Option(std::string name, std::string what,
                                   std::function<bool(const std::string&)> take) {
    rules_.push_back({std::move(name), std::move(what), std::move(take)});
    return *this;
}

OptionParser& OptionParser::Count(std::string name, std::optional<std::int64_t>* into) {
    return Option(std::move(name), "a whole number of at least 1", [into](const std::string& text) {
        *into = ParseDecimal(text);
        // The number is stored before its range is checked, so a refused value can remain in the
        // destination; use it only when Parse returned true.
        return into->has_value() && **into >= 1;
    });
}

OptionParser& OptionParser::Seconds(std::string name, bool aboveZero, std::optional<double>* into) {
    return Option(
        std::move(name),
        aboveZero ? "seconds above 0 (a number like 5 or 0.5)" : "seconds (a number like 5 or 0.5)",
        [aboveZero, into](const std::string& text) {
            *into = ParseSeconds(text);
            return into->has_value() && **into <= kMostSeconds && (!aboveZero || **into > 0);
        });
}

OptionParser& OptionParser::Port(std::string name, std::optional<int>* into) {
    return Option(std::move(name), "a TCP port from 1 to 65535", [into](const std::string& text) {
        *into = ParsePort(text);
        return into->has_value();
    });
}

OptionParser& OptionParser::Milliseconds(std::string name, std::int64_t lowest,
                                         std::int64_t highest, std::optional<std::int64_t>* into) {
    return Option(std::move(name),
                  "milliseconds from " + std::to_string(lowest) + " to " + std::to_string(highest),
                  [lowest, highest, into](const std::string& text) {
                      *into = ParseDecimal(text);
                      return into->has_value() && **into >= lowest && **into <= highest;
                  });
}

OptionParser& OptionParser::Operands(std::vector<std::string>* into) {
    operands_ = into;
    return *this;
}

bool OptionParser::Parse(const std::vector<std::string>& args, std::string* error) const {
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const Rule* rule = nullptr;
        for (const Rule& r : rules_) {
            // The scan does not stop at a match, so of two rules with the same name the later one
            // applies.
            rule = arg == r.name ? &r : rule;
        }
        if (rule == nullptr) {
            // A single dash does not make an option: "-5" is kept as an operand where operands are
            // taken.
            if (operands_ == nullptr || arg.starts_with("--")) {
                *error = usage_;
                return false;
            }
            operands_->push_back(arg);
            continue;
        }
        // Tested before the repeat, so "--count 3 --count" gives the usage line, not "given
        // twice".
        if (i + 1 >= args.size()) {
            *error = usage_;
            return false;
        }
        if (!given.insert(arg).second) {
            *error = arg + " given twice";
            return false;
        }
        // Steps past the value, whatever it looks like: in "--timeout --modbus" the second word is
        // the value offered to the first.
        const std::string& value = args[++i];
        if (!rule->take(value)) {
            *error = rule->name + " takes " + rule->what + ", not '" + value + "'";
            return false;
        }
    }
    return true;
}

}  // namespace vokrin_plant
