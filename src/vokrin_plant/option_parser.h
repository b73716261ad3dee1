#pragma once

// The one reading of the options of every `vokrin-plant` command, on the built-in bus or through
// a plant library: "--NAME VALUE" pairs in any order, and operands among them where the command
// takes operands.
//
// The first fault met, left to right, is the usage error said, as one line:
//   - an unknown option, an option without its value, or an operand where the command takes
//     none: the command's usage line;
//   - a value the option does not take: "--NAME takes WHAT, not 'VALUE'";
//   - an option given a second time: "--NAME given twice" (a repeated option is a usage error,
//     never "the last one wins", as with vokrin-journal).
// The values are kept as they are read: nothing else happens before every argument is valid.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vokrin_plant {

class OptionParser {
public:
    // `usage` is the command's usage line, the message of a fault that no value explains.
    explicit OptionParser(std::string usage) : usage_(std::move(usage)) {}

    // --`name` with a value that `take` reads and keeps; false from `take` refuses the value,
    // and `what` completes the message "--NAME takes WHAT, not 'VALUE'".
    OptionParser& Option(std::string name, std::string what,
                         std::function<bool(const std::string&)> take);
    // A whole number of at least 1 (a count of lines or writes).
    OptionParser& Count(std::string name, std::optional<std::int64_t>* into);
    // Seconds as ParseSeconds reads them, at most 1e7; `aboveZero` refuses 0.
    OptionParser& Seconds(std::string name, bool aboveZero, std::optional<double>* into);
    // A TCP port, 1 to 65535.
    OptionParser& Port(std::string name, std::optional<int>* into);
    // Whole milliseconds from `lowest` to `highest`.
    OptionParser& Milliseconds(std::string name, std::int64_t lowest, std::int64_t highest,
                               std::optional<std::int64_t>* into);
    // Words that do not begin with "--" are kept in `*into`, in order; without this call they
    // are faults.
    OptionParser& Operands(std::vector<std::string>* into);

    // Reads `args`; false with the message of the usage error in `*error` at the first fault.
    bool Parse(const std::vector<std::string>& args, std::string* error) const;

    const std::string& usage() const { return usage_; }

private:
    struct Rule {
        std::string name;
        std::string what;
        std::function<bool(const std::string&)> take;
    };

    std::string usage_;
    std::vector<Rule> rules_;
    std::vector<std::string>* operands_ = nullptr;
};

}  // namespace vokrin_plant
