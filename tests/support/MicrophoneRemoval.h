#pragma once
// Takes every microphone of the test sound server away (the modules that make the test microphone
// and the clocked one), so that none is left, and loads them again with the very arguments they had
// at the end of the scope, the test microphone the default again.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "TestSoundServer.h"

namespace vocalynx::test {

class MicrophonesRemoved {
public:
    MicrophonesRemoved() {
        for (const QString& line : pactl({"list", "short", "modules"}).split(u'\n')) {
            const QString name = line.section(u'\t', 1, 1);
            const QString args = line.section(u'\t', 2, 2);
            const bool microphone = (name == QStringLiteral("module-remap-source") &&
                                     (args + u' ').contains(QStringLiteral("source_name=vocalynx_mic "))) ||
                                    args.contains(QStringLiteral("=vocalynx_clocked"));
            if (!microphone) continue;
            pactl({QStringLiteral("unload-module"), line.section(u'\t', 0, 0)});
            removed_.emplace_back(name, args);
        }
    }
    ~MicrophonesRemoved() {
        for (const auto& [name, args] : removed_)
            pactl(QStringList{QStringLiteral("load-module"), name} + args.split(u' ', Qt::SkipEmptyParts));
        pactl({"set-default-source", "vocalynx_mic"});
    }
    MicrophonesRemoved(const MicrophonesRemoved&) = delete;
    MicrophonesRemoved& operator=(const MicrophonesRemoved&) = delete;
    bool any() const { return !removed_.empty(); }

private:
    std::vector<std::pair<QString, QString>> removed_;
};

}  // namespace vocalynx::test
