#include "vokrin_mem_u/configuration_check.h"

#include "vokrin_mem_u/vokrin_mem_u.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace vokrin_mem_u {
namespace {

std::atomic<bool> g_checking{false};
std::mutex g_lock;
std::vector<Finding> g_findings;  // guarded by g_lock

// A text from the plant's files as a terminal may show it: control characters escaped, C0 and
// DEL as bytes, and the C1 controls (U+0080 to U+009F, CSI among them) in their UTF-8 form.
std::string Printable(const std::string& text) {
    std::string shown;
    const auto escape = [&shown](unsigned char byte) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(i + 1 < text.size() ? text[i + 1] : '\0');
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escape(byte);
            escape(next);
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace

void BeginCheck() {
    const std::lock_guard<std::mutex> guard(g_lock);
    g_findings.clear();
    g_checking.store(true, std::memory_order_release);
}

bool Checking() {
    return g_checking.load(std::memory_order_acquire);
}

void Report(Finding finding) {
    if (!Checking()) {
        return;
    }
    // One file, one group, however the caller spelled its path.
    if (!finding.file.empty()) {
        finding.file = ExpandPath(finding.file);
    }
    const std::lock_guard<std::mutex> guard(g_lock);
    const bool kept =
        std::any_of(g_findings.begin(), g_findings.end(), [&finding](const Finding& f) {
            return f.severity == finding.severity && f.file == finding.file &&
                   f.section == finding.section && f.key == finding.key && f.text == finding.text;
        });
    if (!kept) {
        g_findings.push_back(std::move(finding));
    }
}

void Report(std::string file, std::string section, std::string key, std::string text,
            Finding::Severity severity) {
    if (!Checking()) {
        return;
    }
    Report(Finding{std::move(file), std::move(section), std::move(key), std::move(text), severity});
}

std::string ShownName(const std::string& name) {
    return name.empty() ? std::string("\"\"") : name;
}

std::string CheckReport(const std::vector<Finding>& findings, const std::string& directory) {
    const auto shownName = [&directory](const std::string& file) {
        if (file.empty()) {
            return std::string("(the plant directory)");
        }
        std::error_code ec;
        const auto relative = std::filesystem::path(file).lexically_relative(
            std::filesystem::absolute(directory, ec).lexically_normal());
        const std::string text = relative.string();
        return relative.empty() || text.starts_with("..") ? file : text;
    };
    // Files in the order first reported; within each, sections likewise.
    std::vector<std::string> files;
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
    report += std::to_string(faults) + (faults == 1 ? " fault, " : " faults, ") +
              std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") + "\n";
    return report;
}

int CheckExitStatus(const std::vector<Finding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Finding::Severity::Fault; })
               ? 1
               : 0;
}

std::vector<Finding> EndCheck() {
    const std::lock_guard<std::mutex> guard(g_lock);
    g_checking.store(false, std::memory_order_release);
    return std::exchange(g_findings, {});
}

}  // namespace vokrin_mem_u
