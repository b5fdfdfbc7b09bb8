#pragma once
// The SPIR-V of a test shader: tests/<folder>/shaders/<name> (GLSL) compiled
// by glslc when the folder's test program is built. Any thread.
#ifndef SKYLOOM_TEST_SHADER_DIR
#error "this test program has no tests/<folder>/shaders/ folder"
#endif
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// The words of `name` ("colour.vert"); a missing file throws, so that the
// test fails with its name.
inline std::vector<std::uint32_t> test_shader_code(const std::string& name)
{
    const std::string path = std::string(SKYLOOM_TEST_SHADER_DIR) + "/" + name + ".spv";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        throw std::runtime_error("cannot read the test shader " + path);
    if (bytes.empty() || bytes.size() % 4 != 0)
        throw std::runtime_error("no test shader " + path);
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}
