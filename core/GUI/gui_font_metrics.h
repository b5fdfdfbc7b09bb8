#pragma once
// What the text boxes, labels and buttons take of a font: its vertical
// metrics, measuring and fitting UTF-8 text, counting wrapped lines, and the
// object the draw context queues the font's text runs for. The font type of
// the drawing layer provides these operations; this narrow interface is the
// one the widgets here are written against, so that they hold a font
// without knowing how it rasterises (tests give fixed advances).
// Main thread only, as the whole toolkit.
#include <string>
#include <string_view>

class OGL_font_batcher;

class gui_font_metrics {
public:
    virtual ~gui_font_metrics() = default;

    virtual float line_spacing() const = 0;
    // Ascent plus descent: one line's ink height.
    virtual float text_height() const = 0;
    virtual float ascent() const = 0;
    virtual float descent() const = 0;
    // How far glyphs reach beyond their advance (left/right), and above and
    // below the line box (effects such as outlines).
    virtual float overhang() const = 0;
    virtual float effect_padding() const = 0;
    // The baseline that centres one line between the two heights.
    virtual float baseline_for_center(float bottom, float top) const = 0;
    virtual float measure(std::string_view text) const = 0;
    // Bytes of the longest prefix no wider than the width, whole characters only.
    virtual int fit(std::string_view text, float width) const = 0;
    // The text cut to the width with "..." when it is wider (whole characters).
    virtual std::string truncate_with_ellipsis(std::string_view text, float width) const = 0;
    // Lines the text takes word-wrapped to the width (line breaks included).
    virtual int count_lines(std::string_view text, float wrap_width) const = 0;
    // What the draw context queues this font's runs for.
    virtual const OGL_font_batcher* batcher() const = 0;
};

// A label's look: its font, the colour ids of its main and second layer and
// its alpha. The text styles of the font table carry these (and effects); a
// label drawn through this record shows its main layer.
struct gui_label_style {
    const gui_font_metrics* font = nullptr;
    int color = 0;
    int second_color = -1;
    float alpha = 1.0f;
};
