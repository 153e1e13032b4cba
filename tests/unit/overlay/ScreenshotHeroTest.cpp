/*
 * Renders the screenshot hero export scene at scale two, checks the image's pixel size, and saves
 * it as a PNG in the test artifacts directory for a person to look at.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include "LiveRuntime.h"
#include "overlay/ScreenshotHero.h"
#include "TestPaths.h"

namespace vocalynx::test {
namespace {

TEST(ScreenshotHero, RendersTheWholeSceneAtScaleTwo) {
    // The shared GUI application is obtained first, before the view is built.
    guiApplication();
    ScreenshotHeroExportView view;
    const QImage image = view.render(2.0);
    EXPECT_EQ(image.size(), QSize(3456, 2160));
    QDir().mkpath(vocalynx::test::artifactsDir());
    image.save(vocalynx::test::artifactsDir() + QStringLiteral("/hero-scene-without-panel.png"));
}

}  // namespace
}  // namespace vocalynx::test
