#pragma once
// The checksum step: runs the install engine's scan of the installed copy in
// ins_destination, one scan call per frame, so that the install step can
// compare each file's installed checksum with the install directory's. A
// file that cannot be read ends the wizard at its last step with the scan's
// status. Back passes over it; leaving stops the scan; every visit scans
// from the start.
// Main thread only (a wizard step).
#include "app/Installer-f/ins_common/wizard_func.h"

#include <string>

// Which files the scan reads.
struct checksum_scan_flags {
    int sim_files = 0;
    int scenery_files = 0;
    int extras = 0;
    int existence_only = 0; // only test presence: a present file counts as carrying the wanted checksum
};

// The wizard's texts, already translated; in text "%1:…%" is the installation folder.
struct checksum_texts {
    std::string title;
    std::string text;
};

class any_checksum : public wizard_func {
public:
    any_checksum(wizard_container* wizard, checksum_scan_flags flags, checksum_texts texts);
    // A step deleted while current (the wizard torn down without a move) stops its scan too.
    ~any_checksum() override { leave(); }

    wizard_func* update_header(wizard_header& page) override;
    wizard_func* enter() override;
    void leave() override;
    bool skip_when_going_back() override { return true; }

private:
    int m_files_queued = 0; // directory files the scan has gone past
    int m_started = 0;      // the scan was polled during this visit
    checksum_scan_flags m_flags;
    checksum_texts m_texts;
};
