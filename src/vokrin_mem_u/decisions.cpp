/*
 * Sends each decision to the log or to a list of findings, depending on the object's mode. An
 * object in check mode also registers itself in one process-wide pointer, through which the free
 * functions at the end reach it from code that holds no reference to it. They use that pointer
 * without a lock on the object's lifetime, so it must not be destroyed while another thread may
 * still call them.
 */
#include "vokrin_mem_u/decisions.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "vokrin_mem_u/plant_paths.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

// The check object, while one exists; set and cleared in the main thread, read by any.
std::atomic<Decisions*> g_check{nullptr};

}  // namespace

Decisions::Decisions(Mode mode) : mode_(mode) {
    if (mode_ == Mode::Check) {
        Decisions* none = nullptr;
        // Test and registration are one atomic step. When it throws, this object's destructor does
        // not run, so the first check stays registered.
        if (!g_check.compare_exchange_strong(none, this, std::memory_order_acq_rel)) {
            throw std::logic_error("a configuration check is already running");
        }
    }
}

Decisions::~Decisions() {
    // The installed handler captures this object, so it must be replaced before the object is
    // gone.
    if (hearing_) {
        vokrin_ini::SetReadProblemHandler(std::move(replacedHandler_));
    }
    // A run object never registered, and its end must not clear a check that is still there.
    if (mode_ == Mode::Check) {
        g_check.store(nullptr, std::memory_order_release);
    }
}

void Decisions::Decide(std::string_view logLine, Finding finding) {
    if (Checking()) {
        Report(std::move(finding));
    } else {
        LogWrite(logLine);
    }
}

void Decisions::Report(Finding finding) {
    if (!Checking()) {
        return;
    }
    // Done before the comparison below, which goes by exact text. An empty name stays empty, as it
    // stands for no particular file.
    if (!finding.file.empty()) {
        finding.file = ExpandPath(finding.file);
    }
    // Held over both search and append; otherwise two threads could each miss the other's equal
    // finding and keep it twice.
    const std::lock_guard<std::mutex> guard(lock_);
    const bool kept = std::any_of(findings_.begin(), findings_.end(), [&finding](const Finding& f) {
        return f.severity == finding.severity && f.file == finding.file &&
               f.section == finding.section && f.key == finding.key && f.text == finding.text;
    });
    if (!kept) {
        findings_.push_back(std::move(finding));
    }
}

void Decisions::Report(std::string file, std::string section, std::string key, std::string text,
                       Finding::Severity severity) {
    if (Checking()) {
        Report(Finding{std::move(file), std::move(section), std::move(key), std::move(text),
                       severity});
    }
}

void Decisions::HearIniReadProblems() {
    vokrin_ini::ReadProblemHandler replaced = vokrin_ini::SetReadProblemHandler(
        [this](const std::string& path, const std::string& reason) {
            Decide("WARNING: " + vokrin_ini::ReadProblemText(path, reason),
                   {path, "", "", "cannot be read (" + reason + "); its keys take their defaults"});
        });
    // On a second call the handler replaced is this object's own. It is dropped, so that the
    // destructor still puts back the one from before the first call.
    if (!hearing_) {
        replacedHandler_ = std::move(replaced);
        hearing_ = true;
    }
}

std::vector<Finding> Decisions::Findings() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return findings_;
}

// Inside the class the member of the same name hides this one, so a run object answers for itself
// even while a check exists.
bool Checking() {
    return g_check.load(std::memory_order_acquire) != nullptr;
}

void Report(Finding finding) {
    if (Decisions* check = g_check.load(std::memory_order_acquire)) {
        check->Report(std::move(finding));
    }
}

void Report(std::string file, std::string section, std::string key, std::string text,
            Finding::Severity severity) {
    if (Decisions* check = g_check.load(std::memory_order_acquire)) {
        check->Report(std::move(file), std::move(section), std::move(key), std::move(text),
                      severity);
    }
}

}  // namespace vokrin_mem_u
