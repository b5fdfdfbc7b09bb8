#pragma once
// The writer side of a movie recording: puts compressed frames into the file
// in frame order although they finish compressing in any order, and goes on in
// a new file when one is full.
// Threads: the recording's writer thread only.
#include "core/files/avi_writer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Frames waiting for their turn: as many slots as frames can be in flight.
template <class Item>
class movie_reorder_slots {
public:
    explicit movie_reorder_slots(std::size_t slot_count) : m_slots(slot_count) {}

    // Puts a frame into the first empty slot; false (and nothing kept) when
    // every slot is taken, which more frames in flight than slots would cause.
    bool put(int frame_index, Item item)
    {
        for (auto& slot : m_slots)
            if (!slot) {
                slot.emplace(frame_index, std::move(item));
                return true;
            }
        return false;
    }

    // Hands every frame that is next in order to `take`, in order.
    template <class Take>
    void drain(Take&& take)
    {
        for (bool found = true; found;) {
            found = false;
            for (auto& slot : m_slots)
                if (slot && slot->first == m_next_frame) {
                    Item item = std::move(slot->second);
                    slot.reset();
                    ++m_next_frame;
                    take(std::move(item));
                    found = true;
                    break;
                }
        }
    }

    int next_frame() const { return m_next_frame; }

private:
    std::vector<std::optional<std::pair<int, Item>>> m_slots;
    int m_next_frame = 0;
};

// The movie's file (or files): frames go into the open AVI file; a full file
// is closed and the next one is opened with a fresh path; any file error ends
// the writing for the recording, which keeps taking (and dropping) frames.
class movie_output {
public:
    struct format {
        int width = 0;
        int height = 0;
        float frame_rate = 20.0f;
    };
    // Gives the path of each file the recording opens, the first included.
    using path_maker = std::function<std::string()>;

    movie_output(format movie_format, path_maker next_path);
    // Closes the open file, completing it.
    ~movie_output();
    movie_output(const movie_output&) = delete;
    movie_output& operator=(const movie_output&) = delete;

    // Writes one frame (frames of no bytes, such as one that did not fit the
    // compressor's buffer, are skipped).
    void write_frame(const void* jpeg, int length);
    // Completes and closes the open file; 0 or the close's error.
    int close();

    bool writing() const { return m_writer != nullptr; }
    // The paths of the files opened so far, and the first error met (0: none).
    const std::vector<std::string>& files() const { return m_files; }
    int error() const { return m_error; }

private:
    void open_next();

    format m_format;
    path_maker m_next_path;
    std::unique_ptr<avi_writer> m_writer;
    std::vector<std::string> m_files;
    int m_error = 0;
};
