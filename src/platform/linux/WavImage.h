#pragma once
// Reading the WAV images the program plays: the sound cues and the silent player's clip.

#include <QByteArray>
#include <optional>

namespace vocalynx {

// A WAV image of 16-bit PCM or 32-bit float samples: its format and its sample bytes.
struct ParsedWav {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    bool floatSamples = false;
    QByteArray data;
};

// Nothing for anything else, and for a header whose sizes run past the image.
std::optional<ParsedWav> parseWav(const QByteArray& wav);

}  // namespace vocalynx
