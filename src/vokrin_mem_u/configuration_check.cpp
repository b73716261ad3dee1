/*
 * Turns a list of findings into the text the check prints and into its exit status. CheckReport
 * first collects the files, then the sections of each file, and goes through the findings again
 * for every section, so findings of one file or section need not arrive together. File names,
 * sections, keys and texts pass through Printable on their way into the report.
 */
#include "vokrin_mem_u/configuration_check.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vokrin_mem_u {
namespace {

// A text from the plant's files as a terminal may show it: control characters escaped, C0 and
// DEL as bytes, and the C1 controls (U+0080 to U+009F, CSI among them) in their UTF-8 form.
std::string Printable(const std::string& text) {
    std::string shown;
    // Two hex digits, high half first: the byte 0x1B becomes \x1B.
    const auto escape = [&shown](unsigned char byte) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed a UTF-8 byte from 0x80 up would be negative and
        // pass for a control character below 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        // Past the end this is 0, which is outside 0x80 to 0x9F, so a lone 0xC2 at the end is
        // copied as it is.
        const auto next = static_cast<unsigned char>(i + 1 < text.size() ? text[i + 1] : '\0');
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escape(byte);
            escape(next);
            // The second byte has been written too: C2 9B gives \xC2\x9B once, and the loop goes
            // on after the pair.
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace

std::string ShownName(const std::string& name) {
    return name.empty() ? std::string("\"\"") : name;
}

std::string CheckReport(const std::vector<Finding>& findings, const std::string& directory) {
    const auto shownName = [&directory](const std::string& file) {
        if (file.empty()) {
            return std::string("(the plant directory)");
        }
        // Takes the error instead of an exception. The base is then empty, no relative path
        // results and the name is shown as it came.
        std::error_code ec;
        // Works on the text of the paths alone, so the file need not exist. With the directory
        // /plant, /plant/a/b.ini is shown as a/b.ini, while /other/b.ini would begin with ".." and
        // is shown in full.
        const auto relative = std::filesystem::path(file).lexically_relative(
            std::filesystem::absolute(directory, ec).lexically_normal());
        const std::string text = relative.string();
        return relative.empty() || text.starts_with("..") ? file : text;
    };
    // Files in the order first reported; within each, sections likewise.
    std::vector<std::string> files;
    // A linear search in a vector keeps the order of first appearance, which a sorted set would
    // lose.
    for (const Finding& finding : findings) {
        if (std::find(files.begin(), files.end(), finding.file) == files.end()) {
            files.push_back(finding.file);
        }
    }
    std::string report;
    std::size_t faults = 0;
    std::size_t warnings = 0;
    for (const std::string& file : files) {
        report += Printable(shownName(file)) + "\n";
        std::vector<std::string> sections;
        for (const Finding& finding : findings) {
            if (finding.file == file &&
                std::find(sections.begin(), sections.end(), finding.section) == sections.end()) {
                sections.push_back(finding.section);
            }
        }
        for (const std::string& section : sections) {
            for (const Finding& finding : findings) {
                if (finding.file != file || finding.section != section) {
                    continue;
                }
                // The labels are all 10 characters long, so what follows them lines up. Fine
                // findings are printed but not counted.
                switch (finding.severity) {
                    case Finding::Severity::Fine:
                        report += "  ok      ";
                        break;
                    case Finding::Severity::Warning:
                        report += "  warning ";
                        ++warnings;
                        break;
                    case Finding::Severity::Fault:
                        report += "  FAULT   ";
                        ++faults;
                        break;
                }
                if (!section.empty()) {
                    report += "[" + Printable(section) + "] ";
                }
                if (!finding.key.empty()) {
                    report += Printable(finding.key) + ": ";
                }
                report += Printable(finding.text) + "\n";
            }
        }
    }
    // Only 1 takes the singular: "1 fault, 0 warnings". Without findings this line is the whole
    // report.
    report += std::to_string(faults) + (faults == 1 ? " fault, " : " faults, ") +
              std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") + "\n";
    return report;
}

// Warnings alone, or no findings, give 0.
int CheckExitStatus(const std::vector<Finding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Finding::Severity::Fault; })
               ? 1
               : 0;
}

}  // namespace vokrin_mem_u
