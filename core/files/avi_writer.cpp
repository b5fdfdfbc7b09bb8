/*
 * Writes an AVI file with one video stream of raw or MJPEG frames through stdio. write_headers
 * opens the file and writes the RIFF and header lists, leaving placeholders for the frame counts
 * and buffer size and remembering where they are. add_frame appends each frame as a chunk inside
 * the open movie list and records an index entry for it. finish closes that list, patches the
 * placeholders and writes the idx1 index, and close ends the RIFF list and closes the file. The
 * first error sticks in m_error and turns every later write, seek and tell into a no-op.
 */
#include "core/files/avi_writer.h"

#include "core/files/FILE_ops.h"
#include "core/platform/platform_errno.h"

#include <cerrno>
#include <cmath>

namespace {

constexpr std::uint32_t avi_has_index = 16;
constexpr std::uint32_t index_key_frame = 16;
// Each idx1 record is four dwords: the chunk fourcc, the flags, the offset and the size.
constexpr std::uint32_t index_record_bytes = 16;
constexpr std::uint32_t two_gib = 0x80000000u;

} // namespace

// Estimates whether one more frame could push the file past 2 GiB. projected counts the index
// still to come plus 8 bytes for its chunk header, and the next frame is budgeted at 8 bytes per
// pixel. For example, a frame ending at 1,000,000 with 100 entries at 640x480 gives projected
// 1,001,608 and a budget of 2,457,600, so the file is not full. Testing projected > two_gib first
// keeps the subtraction from wrapping.
bool avi_file_is_full(std::uint32_t end_of_frame, std::uint32_t index_entries, int width, int height)
{
    // Unsigned 32-bit throughout, as the offsets in the file are.
    std::uint32_t projected = end_of_frame + index_record_bytes * index_entries + 8;
    std::uint32_t next_frame = 8u * static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
    return projected > two_gib || two_gib - projected < next_frame;
}

avi_writer::~avi_writer()
{
    if (m_file)
        close();
}

void avi_writer::store_error()
{
    // Only the first error is kept. A failure that left errno at 0 is stored as EIO, so it is
    // never mistaken for success.
    if (m_error == 0)
        m_error = platform::c_runtime_errno(errno != 0 ? errno : EIO);
}

void avi_writer::put_bytes(const void* bytes, std::size_t size)
{
    if (m_error != 0 || !m_file || size == 0)
        return;
    // errno is cleared so that store_error sees only this call's error.
    errno = 0;
    if (std::fwrite(bytes, 1, size, m_file) != size)
        store_error();
}

void avi_writer::put_dword(std::uint32_t value)
{
    // Little-endian whatever the host order: 0x12345678 is written as 78 56 34 12.
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    put_bytes(bytes, sizeof bytes);
}

void avi_writer::put_word(std::uint16_t value)
{
    unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    put_bytes(bytes, sizeof bytes);
}

std::int32_t avi_writer::position()
{
    // Returns 0 once an error is stored; callers then compute with 0, but nothing further is
    // written.
    if (m_error != 0 || !m_file)
        return 0;
    errno = 0;
    long at = std::ftell(m_file);
    if (at < 0) {
        store_error();
        return 0;
    }
    return static_cast<std::int32_t>(at);
}

void avi_writer::seek(std::int32_t position)
{
    if (m_error != 0 || !m_file)
        return;
    errno = 0;
    if (std::fseek(m_file, static_cast<std::uint32_t>(position), SEEK_SET) != 0)
        store_error();
}

avi_writer::chunk_scope avi_writer::begin_chunk(const char* fourcc, std::uint32_t expected_size)
{
    // begin_chunk records where the size dword sits and where the data starts, then writes the
    // expected size. end_chunk patches that size only when the data turns out different. For
    // example, "avih" is announced as 56 and its 14 dwords fill exactly 56 bytes, so no patch is
    // needed.
    put_fourcc(fourcc);
    chunk_scope scope;
    scope.size_position = position();
    scope.written_size = expected_size;
    put_dword(expected_size);
    scope.data_start = position();
    return scope;
}

avi_writer::chunk_scope avi_writer::begin_list(const char* list_type, const char* fourcc, std::uint32_t expected_size)
{
    // The list fourcc comes after data_start, so it counts in the list's size. "hdrl" is 4 bytes
    // plus avih (8+56) plus strl (8+116), giving 192; strl is 4 plus strh (8+56) plus strf (8+40),
    // giving 116.
    chunk_scope scope = begin_chunk(list_type, expected_size);
    put_fourcc(fourcc);
    return scope;
}

void avi_writer::end_chunk(const chunk_scope& scope)
{
    std::int32_t end = position();
    const auto size = static_cast<std::uint32_t>(end - scope.data_start);
    // A seek flushes the stream: only sizes that were not known at the start
    // (the movie list, the RIFF list) are patched.
    if (size != scope.written_size) {
        seek(scope.size_position);
        put_dword(size);
        seek(end);
    }
    // Chunks start on 4-byte boundaries; the padding belongs to the list around.
    static const char spaces[3] = {' ', ' ', ' '};
    // Alignment follows the absolute file position: a chunk ending at 1001 gets 3 spaces. The
    // padding is written after the size is fixed, so it is not counted in this chunk.
    std::size_t misalignment = static_cast<std::uint32_t>(end) % 4;
    if (misalignment != 0)
        put_bytes(spaces, 4 - misalignment);
}

void avi_writer::write_headers(const std::string& path, int width, int height, int compressed, float frame_rate)
{
    errno = 0;
    m_file = FILE_fopen(path, "wb");
    // With m_file null every later call does nothing, and avi_writer_open reports the stored
    // error.
    if (!m_file) {
        store_error();
        return;
    }
    // The RIFF size is patched by end_chunk in close(), once the whole file is written.
    m_riff = begin_list("RIFF", "AVI ");
    m_width = width;
    m_height = height;
    m_compressed = compressed;
    m_largest_frame = 0;
    m_index.clear();

    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    // At 30 frames per second, 1000000/30 rounds to 33333 microseconds.
    const auto microseconds_per_frame = static_cast<std::uint32_t>(std::lround(1000000.0f / frame_rate));

    chunk_scope header_list = begin_list("LIST", "hdrl", 192);
    chunk_scope main_header = begin_chunk("avih", 56);
    put_dword(microseconds_per_frame);
    put_dword(0); // maximum bytes per second
    put_dword(0); // padding granularity
    put_dword(avi_has_index);
    // The total-frames, length and buffer-size positions are kept so that finish can seek back and
    // patch them.
    m_total_frames_position = position();
    put_dword(0); // total frames
    put_dword(0); // initial frames
    put_dword(1); // streams
    put_dword(0); // suggested buffer size
    put_dword(w);
    put_dword(h);
    for (int reserved = 0; reserved < 4; ++reserved)
        put_dword(0);
    end_chunk(main_header);

    chunk_scope stream_list = begin_list("LIST", "strl", 116);
    chunk_scope stream_header = begin_chunk("strh", 56);
    put_fourcc("vids");
    put_fourcc(compressed ? "mjpg" : "DIB ");
    put_dword(0); // flags
    put_word(0);  // priority
    put_word(0);  // language
    put_dword(0); // initial frames
    // Scale over rate gives the frame rate: 1000000/33333 is about 30 frames per second.
    put_dword(microseconds_per_frame); // scale
    put_dword(1000000);                // rate
    put_dword(0);                      // start
    m_length_position = position();
    put_dword(0); // length
    m_buffer_size_position = position();
    put_dword(0);           // suggested buffer size
    put_dword(0xFFFFFFFFu); // quality
    put_dword(0);           // sample size
    put_word(0);
    put_word(0);
    put_word(static_cast<std::uint16_t>(w));
    put_word(static_cast<std::uint16_t>(h));
    end_chunk(stream_header);

    chunk_scope format = begin_chunk("strf", 40);
    put_dword(40); // header size
    put_dword(w);
    put_dword(h);
    put_word(1);  // planes
    put_word(24); // bits per pixel
    if (compressed)
        put_fourcc("MJPG");
    else
        put_dword(0);
    // The image size is counted only for MJPEG: 640x480 gives 921,600.
    put_dword(compressed ? w * h * 3 : 0);
    for (int unused = 0; unused < 4; ++unused)
        put_dword(0);
    end_chunk(format);
    end_chunk(stream_list);
    end_chunk(header_list);

    // Index offsets are measured from 8 bytes after this position, where the "movi" fourcc sits.
    m_movie_position = position();
    // The movie list stays open until finish; m_movie being non-null marks that it is open.
    m_movie = std::make_unique<chunk_scope>(begin_list("LIST", "movi"));
}

int avi_writer::add_frame(const void* bytes, int length)
{
    // The entry records where the frame chunk's fourcc starts, before any of it is written.
    m_index.push_back({position(), length});
    chunk_scope frame = begin_chunk(frame_fourcc(), static_cast<std::uint32_t>(length));
    if (length > m_largest_frame)
        m_largest_frame = length;
    put_bytes(bytes, static_cast<std::size_t>(length));
    std::int32_t end_of_frame = position();
    // Fullness is judged on the unpadded end of the frame. The frame itself is still written, and
    // -1 tells the caller to stop adding frames.
    bool full = avi_file_is_full(static_cast<std::uint32_t>(end_of_frame), static_cast<std::uint32_t>(m_index.size()),
                                 m_width, m_height);
    end_chunk(frame);
    return full ? -1 : m_error;
}

void avi_writer::finish()
{
    // finish runs once: the reset below makes later calls return here.
    if (!m_movie)
        return;
    end_chunk(*m_movie);
    m_movie.reset();

    std::int32_t end = position();
    const auto frames = static_cast<std::uint32_t>(m_index.size());
    seek(m_total_frames_position);
    put_dword(frames);
    seek(m_length_position);
    put_dword(frames);
    seek(m_buffer_size_position);
    put_dword(static_cast<std::uint32_t>(m_largest_frame));
    seek(end);

    // The index size is known in advance, 16 bytes per frame, so 100 frames give 1600 and need no
    // patch.
    chunk_scope index = begin_chunk("idx1", index_record_bytes * frames);
    // Offsets count from the "movi" identifier, 8 bytes into the movie list.
    const std::uint32_t movie_data = static_cast<std::uint32_t>(m_movie_position) + 8;
    for (const index_entry& entry : m_index) {
        put_fourcc(frame_fourcc());
        put_dword(index_key_frame);
        // For example, a movie list at 2048 puts "movi" at 2056, and the first frame chunk at 2060
        // gets offset 4.
        put_dword(static_cast<std::uint32_t>(entry.chunk_position) - movie_data);
        put_dword(static_cast<std::uint32_t>(entry.size));
    }
    end_chunk(index);
}

int avi_writer::close()
{
    finish();
    // Written after the index so that the RIFF size covers the whole file.
    end_chunk(m_riff);
    if (m_file) {
        // Buffered bytes reach the file here: a full disk often shows only now.
        errno = 0;
        if (std::fclose(m_file) != 0)
            store_error();
        m_file = nullptr;
    }
    return m_error;
}

std::unique_ptr<avi_writer> avi_writer_open(const std::string& path, int width, int height, int compressed,
                                            float frame_rate, int& error)
{
    std::unique_ptr<avi_writer> writer(new avi_writer());
    writer->write_headers(path, width, height, compressed, frame_rate);
    error = writer->m_error;
    if (error != 0)
        return nullptr; // the destructor closes whatever was opened
    return writer;
}

int avi_writer_write_frame(avi_writer& writer, const void* bytes, int length)
{
    return writer.add_frame(bytes, length);
}

int avi_writer_close(std::unique_ptr<avi_writer> writer)
{
    // An empty writer has nothing to close and reports no error.
    if (!writer)
        return 0;
    return writer->close();
}
