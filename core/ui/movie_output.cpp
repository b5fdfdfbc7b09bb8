/*
 * Opens the first file on construction and writes frames into it. When a write fails, the file is
 * closed, and only a clean close after a -1 result opens the next path. The first error met is
 * kept.
 */
#include "core/ui/movie_output.h"

movie_output::movie_output(format movie_format, path_maker next_path)
    : m_format(movie_format), m_next_path(std::move(next_path))
{
    open_next();
}

movie_output::~movie_output() { close(); }

void movie_output::open_next()
{
    std::string path = m_next_path();
    int error = 0;
    m_writer = avi_writer_open(path, m_format.width, m_format.height, 1, m_format.frame_rate, error);
    if (!m_writer) {
        // Later errors never replace the first, and the null writer makes later frames drop.
        if (m_error == 0)
            m_error = error;
        return;
    }
    m_files.push_back(std::move(path));
}

void movie_output::write_frame(const void* jpeg, int length)
{
    if (!m_writer || length <= 0)
        return;
    int result = avi_writer_write_frame(*m_writer, jpeg, length);
    if (result == 0)
        return;
    int closed = close();
    // Any other failure, or an error on close, leaves no writer, so the recording's remaining
    // frames are dropped.
    if (result == -1 && closed == 0)
        open_next();
}

int movie_output::close()
{
    if (!m_writer)
        return 0;
    int error = avi_writer_close(std::move(m_writer));
    if (error != 0 && m_error == 0)
        m_error = error;
    return error;
}
