/*
 * Checks that installQtTranslations installs a Qt catalogue from a folder onto the application.
 * QmWriter builds a one-message catalogue in memory, so no tools or system catalogues are needed.
 * Folders that are missing, empty or hold garbage must return false, add no translator and leave
 * Qt's buttons in English. A good catalogue must translate the Cancel button, and its translators
 * are deleted afterwards.
 */
#include "QtTranslations.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <string>

#include "QtTestSupport.h"

namespace {

// Writes a catalogue in Qt's binary format with one context and one message: the few bytes a
// translator reads, so the test needs neither lrelease nor the distribution's catalogues.
class QmWriter {
public:
    // The message block holds the translation, source and context blocks followed by an end tag.
    // The hash section pairs the source's hash with that message's offset, which is 0 because it
    // is the only message.
    static QByteArray catalogue(const QByteArray& context, const QByteArray& source, const QString& translation)
    {
        QByteArray message;
        // Translations are stored as UTF-16, high byte first.
        appendBlock(message, kTagTranslation, utf16be(translation));
        appendBlock(message, kTagSource, source);
        appendBlock(message, kTagContext, context);
        message.append(char(kTagEnd));
        QByteArray hashes;
        append32(hashes, elfHash(source));
        append32(hashes, 0);  // offset of the message in the messages block
        QByteArray file = QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd");
        appendSection(file, kSectionHashes, hashes);
        appendSection(file, kSectionMessages, message);
        return file;
    }

private:
    static constexpr char kSectionHashes = 0x42, kSectionMessages = 0x69;
    static constexpr char kTagEnd = 1, kTagTranslation = 3, kTagSource = 6, kTagContext = 7;

    // Writes value big-endian, so 0x01020304 becomes the bytes 01 02 03 04.
    static void append32(QByteArray& out, quint32 value)
    {
        for (int shift = 24; shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xff));
    }
    // A block is its tag, its length as 32 bits, then its bytes.
    static void appendBlock(QByteArray& out, char tag, const QByteArray& bytes)
    {
        out.append(tag);
        append32(out, quint32(bytes.size()));
        out.append(bytes);
    }
    static void appendSection(QByteArray& out, char tag, const QByteArray& bytes) { appendBlock(out, tag, bytes); }
    static QByteArray utf16be(const QString& text)
    {
        QByteArray out;
        for (QChar c : text) {
            out.append(char(c.unicode() >> 8));
            out.append(char(c.unicode() & 0xff));
        }
        return out;
    }
    // ELF hash of the source text, kept to 28 bits; a result of 0 is stored as 1.
    static quint32 elfHash(const QByteArray& text)
    {
        quint32 h = 0;
        for (uchar c : text) {
            h = (h << 4) + c;
            if (const quint32 g = h & 0xf0000000) h ^= g >> 24;
            h &= 0x0fffffff;
        }
        return h ? h : 1;
    }
};

// Counts translators parented directly on the application, which is how an installed catalogue
// shows up here.
int installedTranslators()
{
    return testApp().findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly).size();
}

QString cancelButtonText()
{
    // The Cancel text of a standard button comes from the QPlatformTheme context, which is why the
    // catalogue below uses that context.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

TEST(QtTranslations, AFolderWithoutAUsableCatalogueLeavesQtInEnglish)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile garbage(dir.filePath("garbage/qtbase_zh_CN.qm"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("garbage") && garbage.open(QIODevice::WriteOnly));
    garbage.write("not a catalogue");
    garbage.close();
    const int before = installedTranslators();
    // A folder that does not exist, one with no catalogue, and one whose catalogue is not a
    // catalogue.
    for (const QString& folder : {dir.filePath("missing"), dir.path(), dir.filePath("garbage")}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(installQtTranslations(testApp(), folder));
        EXPECT_EQ(installedTranslators(), before);
    }
    EXPECT_EQ(cancelButtonText(), "Cancel");
}

TEST(QtTranslations, TheCatalogueTranslatesQtsOwnButtons)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile qm(dir.filePath("qtbase_zh_CN.qm"));
    ASSERT_TRUE(qm.open(QIODevice::WriteOnly));
    qm.write(QmWriter::catalogue("QPlatformTheme", "Cancel", QStringLiteral("取消")));
    qm.close();

    ASSERT_TRUE(installQtTranslations(testApp(), dir.path()));
    EXPECT_EQ(cancelButtonText(), QStringLiteral("取消"));
    // Deleting the translators uninstalls them, so later tests see Qt in English again.
    for (QTranslator* t : testApp().findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly)) delete t;
}

}  // namespace
