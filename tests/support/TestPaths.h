#pragma once

#include <QString>

// Where the tests find their helper programs and sources and put the pictures they render. The
// paths are compiled into one source file only, so that the rest of the tests compile the same in
// every clone and a compiler cache serves them across clones.
namespace vocalynx::test {

// The folder of the small programs the tests drive (build tree's tests/tools).
QString toolsDir();
// build/artifacts/<name of this build tree>.
QString artifactsDir();
// The top of the source tree.
QString sourceDir();

// toolsDir() + "/" + name.
QString toolPath(const QString &name);

}  // namespace vocalynx::test
