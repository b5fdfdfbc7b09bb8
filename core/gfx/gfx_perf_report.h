#pragma once
// Performance reports: snapshots of graphics memory written into one zip
// archive ("Output/diagnostic reports/<name> - <date>.zip"). A report gathers
// its data when it is added to a container (prepare_data) and writes it into
// its archive entry later (write_contents); a compound report is a folder of
// reports inside the archive.
//
// Threads: a container is filled and written on the thread that asks for the
// memory report (the main thread, or the thread on which an allocation failed
// for good); reports are not shared between threads meanwhile.
#include "core/gfx/gfx_object.h"

#include <minizip/zip.h>

#include <cstddef>
#include <string>
#include <vector>

class gfx_perf_report : public gfx_object {
public:
    // `kind` becomes the entry's extension ("csv", "json"), none when empty.
    gfx_perf_report(std::string name, std::string kind);

    // Gathers the data now; the base gathers nothing.
    virtual void prepare_data() {}
    // Drops gathered data; the base has none.
    virtual void release_data() {}
    // Writes the data into the open entry (write()).
    virtual void write_contents() = 0;
    // Opens the entry `entry_path` (deflate, no date or attributes), writes
    // the contents and closes the entry; the result of the close.
    virtual int save_into_archive(zipFile archive, const std::string& entry_path);

    // Appends bytes to the entry open for this report.
    void write(const void* data, std::size_t length);
    void write(const std::string& text) { write(text.data(), text.size()); }

    const std::string& get_kind() const { return m_kind; }

private:
    std::string m_kind;
    zipFile m_archive = nullptr; // only while the report saves itself
};

// A folder of reports: children are prepared and released with it and saved
// as "<folder>/<child name>.<kind>".
class gfx_compound_perf_report : public gfx_perf_report {
public:
    explicit gfx_compound_perf_report(std::string name);

    // Takes a reference.
    void add_report(gfx_perf_report* report);

    void prepare_data() override;
    void release_data() override;
    void write_contents() override {}
    int save_into_archive(zipFile archive, const std::string& entry_path) override;

private:
    std::vector<gfx_object_handle<gfx_perf_report>> m_children;
};

// The reports of one archive and the folder it goes into.
class gfx_perf_report_container : public gfx_object {
public:
    // Releases every report's data, in order, then the reports.
    ~gfx_perf_report_container() override;

    // Takes a reference and prepares the report's data at once, so that it is
    // a snapshot of this moment.
    void add_report(gfx_perf_report* report);

    const std::vector<gfx_object_handle<gfx_perf_report>>& reports() const { return m_reports; }
    const std::string& folder() const { return m_folder; }

protected:
    explicit gfx_perf_report_container(std::string folder);

private:
    std::vector<gfx_object_handle<gfx_perf_report>> m_reports;
    std::string m_folder;
};

// The one kind of container.
class gfx_perf_report_container_generic final : public gfx_perf_report_container {
public:
    explicit gfx_perf_report_container_generic(std::string folder) : gfx_perf_report_container(std::move(folder)) {}
};

// "Resources": every live memory resource as one CSV line (name, type,
// region, GPU address, size, age), in the registry's order, gathered under
// the registry's lock when the report is added to a container.
class gfx_memory_resource_perf_report final : public gfx_perf_report {
public:
    static constexpr const char* header = "Name,Type,Region,Address,Size,Age\n";

    gfx_memory_resource_perf_report() : gfx_perf_report("Resources", "csv") {}

    void prepare_data() override;
    void release_data() override { m_text.clear(); }
    void write_contents() override { write(m_text); }

private:
    std::string m_text;
};

// A new "Resources" report; the handle holds its only reference.
gfx_object_handle<gfx_perf_report> gfx_create_memory_resource_report();

// Writes every report of the container into a new archive
// "<folder>/<name or Report> - <date>.zip" and returns its path. A name used
// twice in one archive gets " (n)", n counting the repeats of the archive.
// Failures of minizip are not reported: the path is returned all the same.
std::string gfx_write_perf_report_zip(gfx_perf_report_container* container, const std::string& name);
