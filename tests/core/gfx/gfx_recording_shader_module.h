#pragma once
// A shader module of the graphics layer for tests: it keeps every compile and
// pre-build request and holds their continuations until the test finishes
// them, so tests see what a build asked for and when its group completes.
// Requests may come from any thread (under the lock); the test thread reads.
#include "core/gfx/gfx_shader_module.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A variant handed out by the recording module: its instance and the key it
// was asked with. Its vertex layout is its instance's first permutation's.
class gfx_recording_shader : public gfx_shader {
public:
    gfx_recording_shader(gfx_shader_module* module, const gfx_shader_instance* instance,
                         const gfx_shader_variant_key& key)
        : gfx_shader(module, module->get_pipeline_type()), instance(instance), key(key)
    {
    }

    std::uint32_t get_vertex_layout() const override
    {
        return instance->permutations.empty() ? 0 : instance->permutations[0].vertex_components;
    }

    const gfx_shader_instance* instance;
    gfx_shader_variant_key key;
};

class gfx_recording_shader_module : public gfx_shader_module {
public:
    struct compile_request {
        std::vector<gfx_graphics_pipeline_desc> pipelines;
        std::vector<gfx_rendering_pipeline_info> targets;
        gfx_shader_variant_key key;
        std::uintptr_t owner = 0;
    };

    using gfx_shader_module::gfx_shader_module;

    void compile_pipelines(const gfx_shader_pipeline_desc& desc, UTL_continuation&& done) override
    {
        compile_request request{desc.pipelines, {desc.targets.begin(), desc.targets.end()}, desc.key, desc.owner};
        {
            std::lock_guard guard(m_lock);
            m_compiles.push_back(std::move(request));
        }
        finish_or_hold(std::move(done));
    }
    void prebuild_shader(const gfx_shader_variant_key& key, UTL_continuation&& done) override
    {
        {
            std::lock_guard guard(m_lock);
            m_prebuilds.push_back(key);
        }
        finish_or_hold(std::move(done));
    }
    // Requests made from now on complete at once (for callers that wait for
    // them and cannot be reached by the test).
    void finish_requests_at_once()
    {
        std::lock_guard guard(m_lock);
        m_finish_at_once = true;
    }
    // One shader per variant present in the mapping file (the instance the
    // key and the pass, or the current command buffer, select), made on
    // first request; none for an instance the file does not ship.
    std::pair<gfx_shader*, gfx_descriptor_set_layout*> get_shader(const gfx_shader_variant_key& key,
                                                                  const gfx_render_pass* pass) override
    {
        gfx_shader_variant_key chosen = key;
        if (get_descriptor().force_key_flag)
            chosen.flag = 1;
        const gfx_shader_instance* instance = select_shader(chosen, pass);
        if (!instance || !instance->present)
            return {nullptr, nullptr};
        std::lock_guard guard(m_lock);
        for (const auto& made : m_shaders)
            if (made->instance == instance && made->key.spec_constants == key.spec_constants)
                return {made.get(), instance->layout.get()};
        m_shaders.push_back(std::make_unique<gfx_recording_shader>(this, instance, key));
        return {m_shaders.back().get(), instance->layout.get()};
    }
    std::uint64_t count_pipelines(std::optional<std::uintptr_t>) const override { return 0; }
    void reload() override
    {
        {
            std::lock_guard guard(m_lock);
            ++m_reloads;
        }
        gfx_shader_module::reload();
    }

    // Runs every continuation held so far; answers how many ran.
    std::size_t finish_pending()
    {
        std::vector<UTL_continuation> pending;
        {
            std::lock_guard guard(m_lock);
            pending.swap(m_pending);
        }
        for (UTL_continuation& done : pending)
            done.resume();
        return pending.size();
    }

    std::vector<compile_request> compiles() const
    {
        std::lock_guard guard(m_lock);
        return m_compiles;
    }
    std::vector<gfx_shader_variant_key> prebuilds() const
    {
        std::lock_guard guard(m_lock);
        return m_prebuilds;
    }
    int reloads() const
    {
        std::lock_guard guard(m_lock);
        return m_reloads;
    }
    void forget_requests()
    {
        std::lock_guard guard(m_lock);
        m_compiles.clear();
        m_prebuilds.clear();
    }

private:
    void finish_or_hold(UTL_continuation&& done)
    {
        {
            std::lock_guard guard(m_lock);
            if (!m_finish_at_once) {
                m_pending.push_back(std::move(done));
                return;
            }
        }
        done.resume();
    }

    mutable std::mutex m_lock;
    bool m_finish_at_once = false;
    std::vector<compile_request> m_compiles;
    std::vector<gfx_shader_variant_key> m_prebuilds;
    std::vector<UTL_continuation> m_pending;
    std::vector<std::unique_ptr<gfx_recording_shader>> m_shaders;
    int m_reloads = 0;
};
