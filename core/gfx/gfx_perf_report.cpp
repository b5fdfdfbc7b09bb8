/*
 * Writes performance reports into a zip archive through minizip. A container takes a reference to
 * each report and has it gather its snapshot at once; gfx_write_perf_report_zip later opens a new
 * archive and asks each report to save itself under a unique entry name. A report's save opens the
 * entry, points m_archive at the archive so that write() reaches it, runs write_contents and
 * closes the entry. A compound report saves its children into a folder of its own, and the memory
 * resource report builds its whole CSV text while it prepares.
 */
#include "core/gfx/gfx_perf_report.h"

#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/gfx/gfx_device_factories.h"
#include "core/gfx/gfx_memory_resource.h"
#include "core/types/UTL_time.h"
#include "core/types/app_info.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <unordered_set>

namespace {

// Entry names of one archive or one compound: a name used again gets
// " (n)", n counting every repeat so far, whatever name repeats.
class entry_names {
public:
    // A repeat is detected by the failed insert. The counter is shared by all names, so "A", "A",
    // "B", "B" become "A", "A (1)", "B", "B (2)".
    std::string unique(const std::string& name)
    {
        if (m_used.insert(name).second)
            return name;
        return name + " (" + std::to_string(++m_repeats) + ")";
    }

private:
    std::unordered_set<std::string> m_used;
    int m_repeats = 0;
};

// A CSV field between double quotes; a quote inside is doubled, so that a
// resource name cannot break the line into other columns.
std::string quoted(const std::string& text)
{
    // For example, a"b becomes "a""b" with the outer quotes.
    std::string field = "\"";
    for (char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + '"';
}

const char* kind_text(gfx_memory_kind kind)
{
    switch (kind) {
    case gfx_memory_image: return "Image";
    case gfx_memory_buffer: return "Buffer";
    case gfx_memory_plugin_allocation: return "Plugin Allocation";
    default: return "Unknown";
    }
}

const char* region_text(gfx_memory_region region)
{
    switch (region) {
    case gfx_memory_device: return "Device";
    case gfx_memory_host: return "Host";
    default: return "";
    }
}

} // namespace

gfx_perf_report::gfx_perf_report(std::string name, std::string kind)
    : gfx_object(std::move(name)), m_kind(std::move(kind))
{
}

int gfx_perf_report::save_into_archive(zipFile archive, const std::string& entry_path)
{
    // Set only for the length of the save, so a write() made outside a save finds null and writes
    // nothing.
    m_archive = archive;
    zip_fileinfo info{};
    zipOpenNewFileInZip(archive, entry_path.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION);
    write_contents();
    // Only the close's result comes back; what the open returned is not looked at.
    int result = zipCloseFileInZip(archive);
    m_archive = nullptr;
    return result;
}

void gfx_perf_report::write(const void* data, std::size_t length)
{
    // Empty writes are skipped, and the length is narrowed to the unsigned that minizip takes.
    if (m_archive != nullptr && length > 0)
        zipWriteInFileInZip(m_archive, data, static_cast<unsigned>(length));
}

gfx_compound_perf_report::gfx_compound_perf_report(std::string name) : gfx_perf_report(std::move(name), "") {}

void gfx_compound_perf_report::add_report(gfx_perf_report* report)
{
    // Building a handle from a raw pointer adopts a reference, as in the factories below, so the
    // retain gives the compound its own reference and the caller keeps theirs.
    gfx_object::retain(report);
    m_children.emplace_back(report);
}

void gfx_compound_perf_report::prepare_data()
{
    for (auto& child : m_children)
        child->prepare_data();
}

void gfx_compound_perf_report::release_data()
{
    for (auto& child : m_children)
        child->release_data();
}

int gfx_compound_perf_report::save_into_archive(zipFile archive, const std::string& entry_path)
{
    // A folder named after the compound; inside it every child gets its
    // extension, an empty kind giving a trailing '.'.
    entry_names names;
    // With no children no entry is written and 0 is returned; otherwise the result is the last
    // child's, since each save overwrites it.
    int result = 0;
    for (auto& child : m_children) {
        std::string entry = entry_path + "/" + names.unique(child->get_name()) + "." + child->get_kind();
        result = child->save_into_archive(archive, entry);
    }
    return result;
}

gfx_perf_report_container::gfx_perf_report_container(std::string folder) : m_folder(std::move(folder)) {}

gfx_perf_report_container::~gfx_perf_report_container()
{
    // The handles drop their references only after this body, when the member vector is destroyed.
    for (auto& report : m_reports)
        report->release_data();
}

void gfx_perf_report_container::add_report(gfx_perf_report* report)
{
    gfx_object::retain(report);
    m_reports.emplace_back(report);
    // Prepared after the retain, so the data is taken at the moment of adding, not when the
    // archive is written.
    report->prepare_data();
}

gfx_object_handle<gfx_perf_report_container>
gfx_perf_report_factory::create_perf_report_container(const std::string& folder)
{
    // An empty folder falls back to the diagnostic reports folder from the app info.
    std::string target = FILE_resolve_output_path(folder.empty() ? get_app_info().diagnostic_reports_folder : folder);
    FILE_make_dir_tree(target); // a folder that cannot be made shows when the archive is written
    // The handle adopts the reference that new starts with.
    return gfx_object_handle<gfx_perf_report_container>(new gfx_perf_report_container_generic(target));
}

std::string gfx_write_perf_report_zip(gfx_perf_report_container* container, const std::string& name)
{
    std::string path = container->folder();
    // The separator is added only when missing, so a folder given with or without a trailing '/'
    // yields the same path.
    if (path.empty() || path.back() != '/')
        path += '/';
    // An empty name gives "Report - <local time text>.zip".
    path += (name.empty() ? "Report" : name) + " - " + UTL_local_time_file_text(std::time(nullptr)) + ".zip";
    zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (archive == nullptr)
        return path;
    entry_names names;
    for (const auto& report : container->reports()) {
        // Unlike compound children, top-level entries get a '.' and extension only when the kind
        // is not empty.
        std::string entry = names.unique(report->get_name());
        if (!report->get_kind().empty())
            entry += "." + report->get_kind();
        report->save_into_archive(archive, entry);
    }
    zipClose(archive, nullptr);
    return path;
}

void gfx_memory_resource_perf_report::prepare_data()
{
    // Starting again from the header means that a second prepare replaces the lines instead of
    // adding to them.
    m_text = header;
    gfx_visit_memory_resources([this](const gfx_memory_resource& resource) {
        std::string name = resource.get_name();
        // An unnamed resource is named by its kind text, ": " and its address as %p prints it.
        if (name.empty()) {
            char address[64];
            std::snprintf(address, sizeof address, ": %p", static_cast<const void*>(&resource));
            name = kind_text(resource.get_kind()) + std::string(address);
        }
        char numbers[64];
        // The address is in hex with 0x, the size in decimal, and the age column is always 0,
        // giving lines such as "tex","Image","Device",0x1a000,65536,0.
        std::snprintf(numbers, sizeof numbers, "0x%" PRIx64 ",%" PRIu64 ",0\n", resource.get_address(),
                      resource.get_memory_size());
        m_text += quoted(name) + "," + quoted(kind_text(resource.get_kind())) + "," +
                  quoted(region_text(resource.get_region())) + "," + numbers;
    });
}

gfx_object_handle<gfx_perf_report> gfx_create_memory_resource_report()
{
    // The handle adopts the reference from new, so it holds the only one.
    return gfx_object_handle<gfx_perf_report>(new gfx_memory_resource_perf_report());
}
