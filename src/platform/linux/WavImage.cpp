#include "platform/linux/WavImage.h"

#include <QtEndian>

namespace vocalynx {

std::optional<ParsedWav> parseWav(const QByteArray& wav) {
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return std::nullopt;
    ParsedWav parsed;
    bool haveFormat = false;
    qsizetype pos = 12;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + pos + 4);
        const qsizetype body = pos + 8;
        if (size > static_cast<quint64>(wav.size() - body)) return std::nullopt;
        if (id == "fmt ") {
            if (size < 16) return std::nullopt;
            const auto* p = wav.constData() + body;
            const quint16 format = qFromLittleEndian<quint16>(p);
            if (format != 1 && format != 3) return std::nullopt;  // PCM or IEEE float
            parsed.floatSamples = format == 3;
            parsed.channels = qFromLittleEndian<quint16>(p + 2);
            parsed.sampleRate = static_cast<int>(qFromLittleEndian<quint32>(p + 4));
            parsed.bitsPerSample = qFromLittleEndian<quint16>(p + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || parsed.channels <= 0 || parsed.sampleRate <= 0 ||
                parsed.bitsPerSample != (parsed.floatSamples ? 32 : 16))
                return std::nullopt;
            parsed.data = wav.mid(body, size);
            return parsed;
        }
        pos = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace vocalynx
