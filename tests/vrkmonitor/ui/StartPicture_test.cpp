#include "ui/StartPicture.h"

#include <QDialog>
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace {

// The picture is on screen as soon as it is made, stays while nothing else is, and goes once the
// first real window has painted.
TEST(StartPicture, ShowsAtOnceAndGoesOnceAnotherWindowIsOnScreen)
{
    testApp();
    useBuiltUiResources();
    StartPicture picture;
    EXPECT_TRUE(picture.isVisible());
    EXPECT_FALSE(picture.pixmap().isNull());
    pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(picture.isVisible());
    QDialog first;
    first.show();
    EXPECT_TRUE(pumpUntil([&] { return !picture.isVisible(); }));
    EXPECT_TRUE(first.isVisible());
}

}  // namespace
