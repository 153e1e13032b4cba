#pragma once
// What a process holds on the test sound server, as pactl lists it: its connections (clients) and
// the media names of its playback streams.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "TestSoundServer.h"

namespace vocalynx::test {

// The blocks of a `pactl list <what>` listing that belong to the process.
inline QStringList serverObjectsOf(qint64 pid, const char* what, const QString& header) {
    QStringList blocks;
    const QString ownId = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    for (const QString& block : pactl({"list", what}).split(header))
        if (block.contains(ownId)) blocks << block;
    return blocks;
}

// How many connections the process has open to the sound server.
inline int serverClientsOf(qint64 pid) {
    return static_cast<int>(serverObjectsOf(pid, "clients", QStringLiteral("Client #")).size());
}

// The media names of the process's playback streams, sorted.
inline QStringList playbackStreamsOf(qint64 pid) {
    static const QRegularExpression name(QStringLiteral("media.name = \"([^\"]*)\""));
    QStringList names;
    for (const QString& block : serverObjectsOf(pid, "sink-inputs", QStringLiteral("Sink Input #")))
        names << name.match(block).captured(1);
    names.sort();
    return names;
}

}  // namespace vocalynx::test
