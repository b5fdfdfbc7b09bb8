#pragma once
// Writes a Motion JPEG movie as an AVI file of one video stream: the RIFF
// headers at open, one chunk per already-compressed frame, and at close the
// index, the frame counts and the chunk sizes. Offsets in the format are
// 32-bit, so a file is reported full well before 2 GiB and the caller goes on
// in a new file.
//
// Errors: the first failing file call's errno (C runtime numbering,
// platform::c_runtime_errno) is kept; every later file call is skipped, so a
// writer that met an error writes nothing more and reports that first error
// from each frame and from the close. Chunk sizes known in advance are
// written at once, so the stream is sought (and flushed) only at the close:
// a disk that fills while bytes wait in the buffer shows in the close's result.
//
// Threads: a writer belongs to one thread at a time (the movie's writer thread).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class avi_writer;

// Opens (creates or truncates) the file at `path` (UTF-8, used as given) and
// writes everything up to the header of the movie list. Null with `error` set
// when any step failed; `error` is 0 otherwise.
std::unique_ptr<avi_writer> avi_writer_open(const std::string& path, int width, int height, int compressed,
                                            float frame_rate, int& error);

// Appends one frame chunk. -1 when the file is full after this frame (the
// frame is in it; close it and continue in a new file), else the writer's
// error (0 while all went well).
int avi_writer_write_frame(avi_writer& writer, const void* bytes, int length);

// Completes the file (movie list size, frame counts, largest frame, index,
// RIFF size), closes it and returns the writer's error: only 0 means the file
// is complete.
int avi_writer_close(std::unique_ptr<avi_writer> writer);

// The full rule: `end_of_frame` is the file position right after the newest
// frame's bytes, `index_entries` counts that frame. Full when the projected
// file (frames and index) would pass 2 GiB or leave less than 8 bytes per
// pixel of one more frame below it.
bool avi_file_is_full(std::uint32_t end_of_frame, std::uint32_t index_entries, int width, int height);

class avi_writer {
public:
    // A writer that is destroyed without avi_writer_close still completes
    // its file; only the error is lost.
    ~avi_writer();
    avi_writer(const avi_writer&) = delete;
    avi_writer& operator=(const avi_writer&) = delete;

private:
    friend std::unique_ptr<avi_writer> avi_writer_open(const std::string&, int, int, int, float, int&);
    friend int avi_writer_write_frame(avi_writer&, const void*, int);
    friend int avi_writer_close(std::unique_ptr<avi_writer>);

    // A chunk or list being written: where its size goes and where its data starts.
    struct chunk_scope {
        std::int32_t size_position = 0;
        std::int32_t data_start = 0;
        std::uint32_t written_size = 0; // what the size field holds so far
    };
    struct index_entry {
        std::int32_t chunk_position = 0;
        std::int32_t size = 0;
    };

    avi_writer() = default;

    void write_headers(const std::string& path, int width, int height, int compressed, float frame_rate);
    int add_frame(const void* bytes, int length);
    void finish();
    int close();

    // `expected_size` goes into the size field at once; ending the chunk
    // patches it only when the data came out another length.
    chunk_scope begin_chunk(const char* fourcc, std::uint32_t expected_size = 0);
    chunk_scope begin_list(const char* list_type, const char* fourcc, std::uint32_t expected_size = 0);
    void end_chunk(const chunk_scope& scope);
    const char* frame_fourcc() const { return m_compressed ? "00dc" : "00db"; }

    void put_bytes(const void* bytes, std::size_t size);
    void put_fourcc(const char* fourcc) { put_bytes(fourcc, 4); }
    void put_dword(std::uint32_t value);
    void put_word(std::uint16_t value);
    std::int32_t position();
    void seek(std::int32_t position);
    void store_error();

    std::FILE* m_file = nullptr;
    int m_error = 0;
    chunk_scope m_riff;
    std::unique_ptr<chunk_scope> m_movie;
    std::int32_t m_total_frames_position = 0;
    std::int32_t m_length_position = 0;
    std::int32_t m_buffer_size_position = 0;
    int m_width = 0;
    int m_height = 0;
    int m_compressed = 0;
    int m_largest_frame = 0;
    std::vector<index_entry> m_index;
    std::int32_t m_movie_position = 0;
};
