// The provider record crosses the library boundary: made here, its type known to the library.
#include "Servicer.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace {

TEST(Servicer, MadeByTheProgramOwnedByItsParentAndKnownAcrossTheLibrary)
{
    QPointer<Servicer> kept;
    {
        QObject list;
        auto* servicer = new Servicer(&list);
        servicer->price_rules[3].prices[QStringLiteral("mono_a4_s")] = 12;
        servicer->paper_materials[QStringLiteral("A4")].append({3, QStringLiteral("70g")});
        kept = servicer;
        QObject* plain = servicer;
        ASSERT_EQ(qobject_cast<Servicer*>(plain), servicer);
        EXPECT_STREQ(plain->metaObject()->className(), "Servicer");
        EXPECT_EQ(kept->price_rules.value(3).prices.value(QStringLiteral("mono_a4_s")), 12);
        EXPECT_EQ(kept->fixed_freight, 0);
    }
    EXPECT_TRUE(kept.isNull());  // the provider list's children go with it
}

}  // namespace
