// SPDX-License-Identifier: BSD-2-Clause
// Writes a music-library-shaped property list of about the given size: a "Tracks"
// dictionary of track dictionaries with some 25 entries of every scalar type, and a
// "Playlists" array of dictionaries holding arrays of dictionaries. Deterministic.
//
//   generate_library SIZE_MB OUT.plist

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kWords[] = {
    "Night",       "Blue",         "Caf\u00e9", "River",       "Stone",         "Light",
    "S\u00e9ance", "Road",         "&",         "Rock <Live>", "Heart",         "\u00dcber",
    "Rain",        "\u65e5\u672c", "Song",      "Fire",        "D\u00e9j\u00e0"};

// A fixed seed makes the output the same for the same size. Every rng() call advances this one
// shared engine, so adding, removing or reordering any call changes every value after it.
std::mt19937 engine(20261213);
unsigned rng() {
    return static_cast<unsigned>(engine());
}

// Picks count words and joins them with single spaces; a count of 0 gives an empty string.
std::string Words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i ? " " : "") + std::string(kWords[rng() % std::size(kWords)]);
    }
    return text;
}

// Only &, < and > are replaced, which is enough for element content. Multi-byte UTF-8 words pass
// through byte by byte untouched, because none of their bytes equals these three.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

// The day stays within 1 to 28, so every month gives a valid date. The year runs from 2010 to
// 2024, since 10 + rng() % 15 gives 10 to 24.
std::string Date() {
    char text[32];
    std::snprintf(text, sizeof text, "20%02u-%02u-%02uT%02u:%02u:%02uZ", 10 + rng() % 15,
                  1 + rng() % 12, 1 + rng() % 28, rng() % 24, rng() % 60, rng() % 60);
    return text;
}

std::string Real(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Hex(int digits) {
    std::string text;
    for (int i = 0; i < digits; ++i) {
        text += "0123456789ABCDEF"[rng() % 16];
    }
    return text;
}

// bytes counts every byte handed to fwrite, and main stops writing once this count reaches its
// targets.
struct Out {
    std::FILE* file;
    std::uint64_t bytes = 0;
    void Line(int depth, const std::string& text) {
        std::string line(static_cast<std::size_t>(depth), '\t');
        line += text;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), file);
        bytes += line.size();
    }
    void Key(int depth, const std::string& key) { Line(depth, "<key>" + Escape(key) + "</key>"); }
    // The value is written as given, so callers must escape string values themselves, as Track
    // does for its word fields.
    void Scalar(int depth, const std::string& key, const char* type, const std::string& value) {
        Key(depth, key);
        Line(depth, std::string("<") + type + ">" + value + "</" + type + ">");
    }
};

// Each track is keyed by its id as text. main passes 1000, 1002, 1004 and so on, and the playlists
// draw from those same ids.
void Track(Out& out, int id) {
    const int d = 3;
    out.Key(2, std::to_string(id));
    out.Line(2, "<dict>");
    out.Scalar(d, "Track ID", "integer", std::to_string(id));
    out.Scalar(d, "Name", "string", Escape(Words(1 + static_cast<int>(rng() % 4))));
    out.Scalar(d, "Artist", "string", Escape(Words(2)));
    out.Scalar(d, "Album Artist", "string", Escape(Words(2)));
    out.Scalar(d, "Album", "string", Escape(Words(3)));
    out.Scalar(d, "Genre", "string", Escape(Words(1)));
    out.Scalar(d, "Kind", "string", "MPEG audio file");
    out.Scalar(d, "Size", "integer", std::to_string(2000000 + rng() % 9000000));
    out.Scalar(d, "Total Time", "integer", std::to_string(120000 + rng() % 300000));
    out.Scalar(d, "Track Number", "integer", std::to_string(1 + rng() % 20));
    out.Scalar(d, "Track Count", "integer", "20");
    out.Scalar(d, "Year", "integer", std::to_string(1960 + rng() % 66));
    out.Scalar(d, "Date Modified", "date", Date());
    out.Scalar(d, "Date Added", "date", Date());
    out.Scalar(d, "Bit Rate", "integer", "320");
    out.Scalar(d, "Sample Rate", "integer", "44100");
    out.Scalar(d, "Play Count", "integer", std::to_string(rng() % 200));
    out.Scalar(d, "Play Date UTC", "date", Date());
    out.Scalar(d, "Rating", "integer", std::to_string(20 * (rng() % 6)));
    // rng() % 2000 / 100.0 - 10.0 ranges from -10.00 to 9.99; for example, 1234 gives 2.34.
    out.Scalar(d, "Volume Adjustment", "real",
               Real(static_cast<double>(rng() % 2000) / 100.0 - 10.0));
    out.Key(d, "Compilation");
    out.Line(d, rng() % 2 ? "<true/>" : "<false/>");
    out.Key(d, "Loved");
    out.Line(d, rng() % 2 ? "<true/>" : "<false/>");
    out.Scalar(d, "Persistent ID", "string", Hex(16));
    out.Scalar(d, "Track Type", "string", "File");
    out.Key(d, "Artwork Hash");
    out.Line(d, "<data>");
    out.Line(d, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo" + Hex(13));
    out.Line(d, "</data>");
    out.Scalar(
        d, "Location", "string",
        "file:///Users/someone/Music/Library/" + Hex(8) + "/" + Hex(6) + "%20" + Hex(10) + ".mp3");
    out.Line(2, "</dict>");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE_MB OUT.plist\n", argv[0]);
        return 2;
    }
    // A SIZE_MB of 0, or text that is not a number, gives a target of 0. Neither loop below then
    // runs, so the file holds only the header and empty containers.
    const std::uint64_t target = std::strtoull(argv[1], nullptr, 10) * 1000000;
    Out out{std::fopen(argv[2], "wb")};
    if (out.file == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    out.Line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    out.Line(
        0,
        R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)");
    out.Line(0, R"(<plist version="1.0">)");
    out.Line(0, "<dict>");
    out.Scalar(1, "Major Version", "integer", "1");
    out.Scalar(1, "Application Version", "string", "12.9.5.5");
    out.Scalar(1, "Date", "date", "2026-12-13T16:00:00Z");
    out.Key(1, "Tracks");
    out.Line(1, "<dict>");
    // Tracks take about four fifths of the file, the playlists the rest.
    int tracks = 0;
    // Tracks are written until four fifths of the target is reached, and the last track may
    // overshoot it. For example, SIZE_MB 50 keeps adding tracks until 40,000,000 bytes are out.
    while (out.bytes < target * 4 / 5) {
        Track(out, 1000 + 2 * tracks++);
    }
    out.Line(1, "</dict>");
    out.Key(1, "Playlists");
    out.Line(1, "<array>");
    // Each playlist holds up to 500 items. The inner loop checks the target as well, so a playlist
    // may end early but is still closed properly.
    for (int p = 0; out.bytes < target; ++p) {
        out.Line(2, "<dict>");
        out.Scalar(3, "Name", "string", Escape(Words(2)));
        out.Scalar(3, "Playlist ID", "integer", std::to_string(90000 + p));
        out.Scalar(3, "Playlist Persistent ID", "string", Hex(16));
        out.Key(3, "All Items");
        out.Line(3, "<true/>");
        out.Key(3, "Playlist Items");
        out.Line(3, "<array>");
        for (int i = 0; i < 500 && out.bytes < target; ++i) {
            out.Line(4, "<dict>");
            out.Scalar(
                5, "Track ID", "integer",
                std::to_string(1000 + 2 * static_cast<int>(rng() % static_cast<unsigned>(tracks))));
            out.Line(4, "</dict>");
        }
        out.Line(3, "</array>");
        out.Line(2, "</dict>");
    }
    out.Line(1, "</array>");
    out.Line(0, "</dict>");
    out.Line(0, "</plist>");
    std::fclose(out.file);
    // The byte count is what was handed to fwrite; write errors are not checked here.
    std::printf("%s: %d tracks, %llu bytes\n", argv[2], tracks,
                static_cast<unsigned long long>(out.bytes));
    return 0;
}
