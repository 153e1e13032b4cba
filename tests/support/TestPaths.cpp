#include "TestPaths.h"

namespace vocalynx::test {

QString toolsDir() { return QStringLiteral(VOCALYNX_TEST_TOOLS_DIR); }
QString artifactsDir() { return QStringLiteral(VOCALYNX_ARTIFACTS_DIR); }
QString sourceDir() { return QStringLiteral(VOCALYNX_SOURCE_DIR); }
QString toolPath(const QString &name) { return toolsDir() + QStringLiteral("/") + name; }

}  // namespace vocalynx::test
