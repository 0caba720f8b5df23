/*
 * Drives the document list against a fake HTTP server and a fake push server, with a config file
 * in a temporary home that points the list's requests and push login at those fakes. Files arrive
 * by add, drops, the add button's dialog and a handed-over path source. The server's check replies
 * and the pushes move each row through its statuses: in these cases check code 2 means still
 * converting, 1 means converted, after which the page count is asked for. Cases check row
 * numbering, the empty-list hint, refusal message boxes, kept pushes, the order check and when the
 * options panel shows; pumpUntil waits for asynchronous replies, idle lets time pass where nothing
 * is meant to happen.
 */
#include "QvrUIFileList.h"

#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "Config.h"
#include "PlainText.h"
#include "FakeHttpServer.h"
#include "FakePushServer.h"
#include "QtTestSupport.h"
#include "QvrUIFile.h"
#include "QvrUIFileConfig.h"
#include "QvrUIFileForm.h"
#include "QvrWS.h"
#include "Servicer.h"
#include "TestHome.h"

using fakes::FakeHttpServer;
using fakes::FakePushServer;
using fakes::Reply;
using namespace std::chrono_literals;

namespace {

const char* const kCheck = "/c2/document/checkDocument";
// The line every type refusal ends with, naming the accepted types.
const char* const kTypesLine = "请选择以下类型的文件：PDF、DOC、DOCX、WPS、XLS、XLSX、PPT、PPTX、TXT、RTF、BMP、PNG、GIF、JPG、JPEG、TIF";
const char* const kPages = "/c2/upload/yunPan";

// A check reply's data: the conversion code and the server's document id.
Json::Value checkData(int check, int id)
{
    Json::Value data;
    data["check"] = check;
    data["user_document_id"] = id;
    return data;
}

// A reply giving the document's page count.
Reply pages(int n)
{
    Json::Value data;
    data["filepage"] = n;
    return Reply::ok(data);
}

class DocumentList : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        // A static flag shared by every test, cleared so a refused login from an earlier case does
        // not carry over.
        QvrWS::s_login_refused = false;
        const auto path = home / "config.json";
        // ws_sign_key must match the key the fake push server is built with ("k").
        TestHome::writeFile(path, R"({"https_server":")" + server.baseUrl() + R"(","ws_url":")" + push.url() +
                                      R"(","ws_sign_key":"k","upload_service_url":"http://127.0.0.1:9"})");
        config = std::make_unique<Config>(QString::fromStdString(path.string()));
        // Defaults: every check says converting with id 55, every page request says 3 pages.
        server.reply(kCheck, Reply::ok(checkData(2, 55)));
        server.reply(kPages, pages(3));
        page = std::make_unique<QWidget>();
        page->resize(908, 378);
        // The list is created inside page, whose size is set for the layout checks.
        list = new QvrUIFileList(*config, QStringLiteral("tok"), QStringLiteral("7"), nullptr, page.get());
    }
    void TearDown() override
    {
        // The list goes before page, config and the servers it talks to, which are destroyed after
        // TearDown.
        delete list;
        // Message boxes are top-level windows, so they outlive the list; deleting them here keeps
        // a box from one case out of the next.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) delete w;
    }
    // Writes a file under the temporary home, creating its folders; the default content starts
    // like a PDF.
    QString file(const std::string& name, const std::string& content = "%PDF-1.4 test\n")
    {
        const auto p = home / name;
        std::filesystem::create_directories(p.parent_path());
        TestHome::writeFile(p, content);
        return QString::fromStdString(p.string());
    }
    // value(i) gives null for an index out of range.
    QvrUIFile* row(int i) const { return list->get_uifiles().value(i); }
    bool loggedIn(size_t n = 1) const
    {
        // Waits until the push server has seen n logins and the list's channel reports itself
        // connected.
        return pumpUntil([&] { return push.logins().size() >= n && list->m_ws->m_connected; });
    }
    static QMessageBox* messageBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
        return nullptr;
    }
    static void idle(int ms = 300)
    {
        // A predicate that is never true: this only pumps events for ms milliseconds.
        pumpUntil([] { return false; }, ms);
    }
    void drop(QMimeData& data)
    {
        // Sent straight to the list, with no drag-enter before it.
        QDropEvent event(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &event);
    }

    FakeHttpServer server;
    FakePushServer push{"k"};
    TestHome home;
    std::unique_ptr<Config> config;
    std::unique_ptr<QWidget> page;
    QvrUIFileList* list = nullptr;
};

TEST_F(DocumentList, TheAddButtonOpensTheDocumentsFolderAsTheDesktopNamesIt)
{
    // The desktop's user-dirs file names the documents folder under $HOME.
    TestHome::writeFile(home / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    std::filesystem::create_directories(home / "文档");
    clickWidget(list->ui->btnAdd);
    auto* dialog = list->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString((home / "文档").string()));
    // Closes the dialog without choosing a file.
    dialog->reject();
}

TEST_F(DocumentList, TakesTheOfferedTypesInAnyCase)
{
    struct Case {
        std::string name;
        bool valid;
    };
    // Extensions match in any case; a backslash is part of the name; a name whose last extension
    // is not offered, or with none, is refused.
    const Case cases[] = {
        {"a.pdf", true},        {"B.PDF", true},         {"c.Docx", true},     {"d.jpeg", true},
        {"e.JPG", true},        {"f.wps", true},         {"g.gif", true},      {"h.tif", true},
        {"back\\slash.pdf", true}, {"i.zip", false},     {"noext", false},     {"j.pdf.exe", false},
        {"dir.pdf/inner", false},  {"trailing.", false},
    };
    // file() creates every path, so "dir.pdf/inner" leaves a folder named dir.pdf for the check
    // below.
    for (const Case& c : cases) EXPECT_EQ(QvrUIFileList::is_valid(file(c.name)), c.valid) << c.name;
    EXPECT_FALSE(QvrUIFileList::is_valid(QString()));
    EXPECT_FALSE(QvrUIFileList::is_valid(QString::fromStdString((home / "missing.pdf").string())));
    EXPECT_FALSE(QvrUIFileList::is_valid(QString::fromStdString((home / "dir.pdf").string()))) << "a folder";
    const QString filter = QvrUIFileList::dialog_filter();
    EXPECT_TRUE(filter.startsWith(QStringLiteral("文档("))) << "the dialog speaks Chinese";
    for (const char* type : {"*.jpeg", "*.wps", "*.gif", "*.pdf", "*.docx"})
        EXPECT_TRUE(filter.contains(QLatin1String(type))) << type;
}

TEST_F(DocumentList, RowsStayNumberedByPositionAndTheHintFollowsTheRows)
{
    EXPECT_TRUE(list->ui->listWidget_tips->isVisibleTo(list));
    // add gives the new row's index, or -1 for a refused type.
    EXPECT_EQ(list->add(file("a.pdf")), 0);
    EXPECT_EQ(list->add(file("b.pdf")), 1);
    EXPECT_EQ(list->add(file("c.pdf")), 2);
    EXPECT_EQ(list->add(file("d.zip")), -1);
    EXPECT_FALSE(list->ui->listWidget_tips->isVisibleTo(list));
    QPointer<QvrUIFile> first = row(0);
    // del gives 1 when a row was removed; after that only two rows remain, so index 2 is out of
    // range and gives 0, as does -1.
    EXPECT_EQ(list->del(0), 1);
    EXPECT_EQ(list->del(2), 0);
    EXPECT_EQ(list->del(-1), 0);
    ASSERT_EQ(list->get_uifiles().size(), 2);
    EXPECT_EQ(row(0)->m_display_name, QStringLiteral("b.pdf"));
    EXPECT_EQ(row(0)->m_index, 0);
    EXPECT_EQ(row(1)->m_index, 1);
    EXPECT_FALSE(list->ui->listWidget_tips->isVisibleTo(list));
    // Removal takes the row out of the list at once, but the widget is deleted by the event loop.
    ASSERT_TRUE(pumpUntil([&] { return first.isNull(); })) << "the removed row is deleted later";
    // The delete button of a row removes it.
    emit row(1)->delWidgetItem(row(1)->m_index);
    list->del(0);
    EXPECT_TRUE(list->get_uifiles().isEmpty());
    EXPECT_TRUE(list->ui->listWidget_tips->isVisibleTo(list));
}

TEST_F(DocumentList, ALongListShowsEveryRowsStateAndButtonsBesideItsScrollBar)
{
    page->show();
    // Six rows are more than the list shows, so its scroll bar appears.
    for (int i = 0; i < 6; ++i) list->add(file("doc" + std::to_string(i) + ".pdf"));
    ASSERT_TRUE(pumpUntil([&] { return list->ui->listWidget->verticalScrollBar()->isVisible(); }));
    const int visible = list->ui->listWidget->viewport()->width();
    for (QvrUIFile* r : list->get_uifiles())
        for (QWidget* w : {static_cast<QWidget*>(r->ui->lbStatus), static_cast<QWidget*>(r->ui->btnDel)})
            EXPECT_LE(w->geometry().right(), visible) << qPrintable(r->m_display_name) << " " << qPrintable(w->objectName());
}

TEST_F(DocumentList, TheAddButtonNeverCoversARow)
{
    page->show();
    for (int i = 0; i < 9; ++i) list->add(file("long" + std::to_string(i) + ".pdf"));
    QListWidget* view = list->ui->listWidget;
    ASSERT_TRUE(pumpUntil([&] { return view->verticalScrollBar()->isVisible(); }));
    const QRect button = list->ui->btnAdd->geometry();
    // Checked at the top and at the bottom of the scroll range.
    for (int scroll : {0, view->verticalScrollBar()->maximum()}) {
        view->verticalScrollBar()->setValue(scroll);
        idle(50);
        // Rows that show in the list, where the list shows them.
        const QRect shown = QRect(view->viewport()->mapTo(list, QPoint(0, 0)), view->viewport()->size());
        for (QvrUIFile* r : list->get_uifiles()) {
            // Only the part of the row inside the viewport counts.
            const QRect at = QRect(r->mapTo(list, QPoint(0, 0)), r->size()).intersected(shown);
            EXPECT_FALSE(at.intersects(button)) << qPrintable(r->m_display_name) << " at scroll " << scroll;
        }
    }
    EXPECT_EQ(view->itemAt(view->viewport()->mapFrom(list, button.center())), nullptr)
        << "a click on the button is no row's";
    // At least three rows of QvrUIFileForm::kHeight fit in the viewport.
    EXPECT_GE(view->viewport()->height(), 3 * QvrUIFileForm::kHeight) << "three whole rows show";
    saveScreenshot(*page, "qvrui_long_document_list");
}

TEST_F(DocumentList, HandedOverPathsArriveInOrderAndRefusalsAreTold)
{
    QStringList queue{file("one.pdf"), QString(), file("two.txt"), file("three.zip")};
    // Swapping empties the queue, so each path is handed over once; the list calls the source as
    // soon as it is set.
    list->set_path_source([&queue] {
        QStringList taken;
        taken.swap(queue);
        return taken;
    });
    // The empty path and the zip add no row.
    ASSERT_EQ(list->get_uifiles().size(), 2) << "taken at once";
    EXPECT_EQ(row(0)->m_display_name, QStringLiteral("one.pdf"));
    EXPECT_EQ(row(1)->m_display_name, QStringLiteral("two.txt"));
    ASSERT_NE(messageBox(), nullptr) << "whoever handed a document over hears what became of it";
    // Only the zip is named; the empty path is not reported.
    EXPECT_EQ(messageBox()->text(), QStringLiteral("不支持的文件类型：three.zip\n") + QString::fromUtf8(kTypesLine));
    delete messageBox();

    // A later start, and a file too big for the upload (sparse, so it costs no disk).
    const QString big = file("big.pdf");
    // One byte over the upload limit.
    std::filesystem::resize_file(big.toStdString(), QvrUIFile::kMaxFileBytes + 1);
    queue << file("four.pdf") << big;
    // The list asks the source again later and picks up the new paths.
    ASSERT_TRUE(pumpUntil([&] { return list->get_uifiles().size() == 3; }));
    EXPECT_EQ(row(2)->m_display_name, QStringLiteral("four.pdf"));
    ASSERT_TRUE(pumpUntil([&] { return messageBox() != nullptr; }));
    EXPECT_TRUE(messageBox()->text().contains(QStringLiteral("big.pdf"))) << messageBox()->text().toStdString();
    idle();
    // The big file was refused and never became a row.
    EXPECT_EQ(list->get_uifiles().size(), 3);
}

// Refusals never stack boxes at one spot: those that come while a box shows wait for the next
// one. A name's own line breaks never split its line; a flood is listed in part and counted.
TEST_F(DocumentList, RefusalsShowOneBoxAtATimeOnOneLineEachAndCountTheRest)
{
    // The name carries \n, \r\n, U+2028 and U+0085, each expected to become a single space.
    const QString odd = file("line1\nline2\r\nline3\u2028x\u0085y.exe");
    EXPECT_EQ(QvrUIFileList::refusal(odd),
              QStringLiteral("不支持的文件类型：line1 line2 line3 x y.exe\n") + QString::fromUtf8(kTypesLine));

    // The second refusal comes while the first box shows and must wait for it.
    list->tell_refusals({QStringLiteral("文件不存在：a.pdf")});
    list->tell_refusals({QStringLiteral("文件不存在：b.pdf")});
    idle(100);
    int boxes = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++boxes;
    EXPECT_EQ(boxes, 1);
    ASSERT_NE(messageBox(), nullptr);
    EXPECT_EQ(messageBox()->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(messageBox()->text(), QStringLiteral("文件不存在：a.pdf"));
    messageBox()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(pumpUntil([] { return messageBox() && messageBox()->text().contains(QStringLiteral("b.pdf")); }));
    messageBox()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(pumpUntil([] { return messageBox() == nullptr; }));

    QStringList many;
    // 200 refusals for missing files.
    for (int i = 0; i < 200; ++i) many << QvrUIFile::refuse_reason(QStringLiteral("/nope/%1.pdf").arg(i));
    QStringList lines = QvrUIFileList::refusals_text(many).split(QLatin1Char('\n'));
    // The listed refusals plus one line counting the rest; the flood shown below ends with 192, so
    // 8 of 200 are listed.
    ASSERT_EQ(lines.size(), QvrUIFileList::kListedRefusals + 1);
    EXPECT_EQ(lines.front(), QStringLiteral("文件不存在：/nope/0.pdf"));
    EXPECT_EQ(lines.back(), QStringLiteral("另有%1个文件未添加。").arg(200 - QvrUIFileList::kListedRefusals));
    // Long names: fewer lines, and the count still inside what a box shows.
    QStringList longOnes;
    // Twenty names of about 210 characters each.
    for (int i = 0; i < 20; ++i) longOnes << QStringLiteral("文件不存在：") + QString(200, QLatin1Char('n')) + QStringLiteral(".pdf");
    const QString text = QvrUIFileList::refusals_text(longOnes);
    lines = text.split(QLatin1Char('\n'));
    // The whole text fits within what a box shows, counting line included.
    EXPECT_LE(text.size(), plaintext::kShownChars);
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("另有"))) << text.toStdString();
    list->tell_refusals(many);
    ASSERT_NE(messageBox(), nullptr);
    EXPECT_TRUE(messageBox()->text().endsWith(QStringLiteral("另有192个文件未添加。"))) << messageBox()->text().toStdString();
    // Every one is named in the details.
    lines = messageBox()->detailedText().split(QLatin1Char('\n'));
    // The details list all 200, one per line.
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.back(), QStringLiteral("文件不存在：/nope/199.pdf"));
    saveScreenshot(*messageBox(), "qvrui_refusals_counted");
}

// The add button, a drop and a later start's hand-over tell a refused file in the same words: a
// type the list does not take, with the types it takes (said once for all), and each missing
// file by its path.
TEST_F(DocumentList, EveryRoadNamesARefusedFileAndWhatTheListTakes)
{
    page->show();
    const QString zip = file("notes.zip", "PK");
    const QString exe = file("setup.exe", "MZ");
    const QString missing1 = QString::fromStdString((home / "gone/a.pdf").string());
    const QString missing2 = QString::fromStdString((home / "b.docx").string());
    const QString types = QString::fromUtf8(kTypesLine);
    // Waits for a box, takes its text and deletes it, so the next road starts with no box.
    const auto told = [] {
        EXPECT_TRUE(pumpUntil([] { return messageBox() != nullptr; }));
        const QString text = messageBox() ? messageBox()->text() : QString();
        delete messageBox();
        return text;
    };

    // The add button's dialog takes a name typed in whatever its filter shows.
    clickWidget(list->ui->btnAdd);
    auto* dialog = list->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(zip);
    // QDialog::accept is called directly.
    static_cast<QDialog*>(dialog)->accept();  // as its open button does
    EXPECT_EQ(told(), QStringLiteral("不支持的文件类型：notes.zip\n") + types);

    // The refusals keep the order of the paths, the accepted ok.pdf is left out, and the types
    // line comes once at the end.
    const QString all = QStringLiteral("不支持的文件类型：notes.zip\n文件不存在：") + missing1 +
                        QStringLiteral("\n文件不存在：") + missing2 + QStringLiteral("\n不支持的文件类型：setup.exe\n") + types;
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(zip), QUrl::fromLocalFile(missing1), QUrl::fromLocalFile(missing2),
                  QUrl::fromLocalFile(file("ok.pdf")), QUrl::fromLocalFile(exe)});
    // The drag-enter is sent first, as a real drag would do before its drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    drop(urls);
    EXPECT_EQ(told(), all);

    QStringList queue{zip, missing1, missing2, file("ok2.pdf"), exe};
    list->set_path_source([&queue] {
        QStringList taken;
        taken.swap(queue);
        return taken;
    });
    EXPECT_EQ(told(), all);
    // ok.pdf from the drop and ok2.pdf from the path source.
    EXPECT_EQ(list->get_uifiles().size(), 2);

    // A path too long for its line keeps its start and its file name; the details hold it whole.
    const QString deep = QString::fromStdString((home / std::string(150, 'd') / "报告.pdf").string());
    list->add(deep);
    ASSERT_TRUE(pumpUntil([] { return messageBox() != nullptr; }));
    const QString line = messageBox()->text().remove(QChar(0x200B));  // the box's own break points
    // The shortened line fits in plaintext::kRowChars.
    EXPECT_LE(line.size(), plaintext::kRowChars);
    EXPECT_TRUE(line.startsWith(QStringLiteral("文件不存在：/"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("/报告.pdf"))) << line.toStdString();
    EXPECT_EQ(messageBox()->detailedText(), QStringLiteral("文件不存在：") + deep);
    saveScreenshot(*messageBox(), "qvrui_refusal_long_path");
    delete messageBox();
}

TEST_F(DocumentList, DropsAddLocalFilesOnlyWhicheverHintIsShown)
{
    // Turning drag-enter off changes the hint text.
    list->set_dragEnter_enable(false);
    EXPECT_EQ(list->ui->listWidget_tips->text(), QStringLiteral("请点击“+”添加文件"));
    QMimeData text;
    text.setText(QStringLiteral("/tmp/x.pdf"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    // A drag carrying only text is refused.
    EXPECT_FALSE(enter.isAccepted());
    // Dropping text adds nothing; the count below must be 2.
    drop(text);

    QMimeData urls;
    // The https URL is not a local file and is skipped; the two local files are added in order.
    urls.setUrls({QUrl(QStringLiteral("https://example.com/x.pdf")), QUrl::fromLocalFile(file("drop.pdf")),
                  QUrl::fromLocalFile(file("also.GIF"))});
    QDragEnterEvent enterUrls(QPoint(5, 5), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enterUrls);
    EXPECT_TRUE(enterUrls.isAccepted());
    drop(urls);
    ASSERT_EQ(list->get_uifiles().size(), 2);
    EXPECT_EQ(row(0)->m_display_name, QStringLiteral("drop.pdf"));
    EXPECT_EQ(row(1)->m_display_name, QStringLiteral("also.GIF"));
    list->set_dragEnter_enable(true);
    EXPECT_EQ(list->ui->listWidget_tips->text(), QStringLiteral("请将文件拖入此处添加"));
}

TEST_F(DocumentList, APushThatCameBeforeTheRowKnewItsIdIsKept)
{
    // The push only reaches the list once its channel is logged in.
    ASSERT_TRUE(loggedIn());
    // The check reply is held back 400 ms, so the push arrives before the row knows its id.
    server.reply(kCheck, Reply::ok(checkData(2, 55)).after(400ms));
    list->add(file("early.pdf"));
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(kCheck) >= 1; }));
    // The count is how many connected clients got the push; "5" is the code that makes the row
    // ready.
    ASSERT_EQ(push.pushConvert("55", "5"), 1u);
    ASSERT_TRUE(pumpUntil([&] { return row(0)->m_status == QvrUIFile::EF_READY; }));
    EXPECT_EQ(row(0)->m_page_count, 3);
    // The page request's 3 pages also set the last page.
    EXPECT_EQ(row(0)->m_end_page, 3);
}

TEST_F(DocumentList, RowsStillConvertingAreCheckedAgainAfterTheChannelCameBack)
{
    ASSERT_TRUE(loggedIn());
    // a.pdf is converted by the time it is asked again; b.pdf is still converting.
    // Shared with the handler: a check still on its way after the test must not find it gone.
    auto askedForA = std::make_shared<std::atomic<int>>(0);
    server.handle(kCheck, [askedForA](const fakes::RecordedRequest& r) {
        if (r.param("file_name") != "a.pdf") return Reply::ok(checkData(2, 57));
        // a.pdf's first check says converting, later ones say converted; b.pdf always says
        // converting, with id 57.
        return Reply::ok(checkData((*askedForA)++ == 0 ? 2 : 1, 56));
    });
    list->add(file("a.pdf"));
    ASSERT_TRUE(pumpUntil([&] { return row(0)->m_status == QvrUIFile::EF_CONVERTING; }));
    list->add(file("b.pdf"));
    ASSERT_TRUE(pumpUntil([&] { return row(1)->m_status == QvrUIFile::EF_CONVERTING; }));
    // a.pdf finishes while the channel is down: its push is lost, the check after the login finds it.
    push.dropAll();
    ASSERT_TRUE(loggedIn(2));
    ASSERT_TRUE(pumpUntil([&] { return row(0)->m_status == QvrUIFile::EF_READY; }));
    EXPECT_EQ(row(0)->m_page_count, 3);
    // Four checks: one for each row at the start and one for each after the login.
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(kCheck) == 4; })) << "both rows asked again";
    idle(200);
    EXPECT_EQ(row(1)->m_status, QvrUIFile::EF_CONVERTING) << "the server says it is still converting";
    // Code "4" marks the conversion as failed.
    ASSERT_EQ(push.pushConvert("57", "4"), 1u);
    ASSERT_TRUE(pumpUntil([&] { return row(1)->m_status == QvrUIFile::EF_CONVERT_FAILED; }));
}

TEST_F(DocumentList, AFloodOfPushesForUnknownDocumentsKeepsFewAndNotForLong)
{
    qint64 now = 0;
    // The list's clock for kept pushes is replaced by now, so the test can move time forward.
    list->set_push_clock([&now] { return now; });
    size_t received = 0;
    // Counts every push the channel delivers, kept or not.
    QObject::connect(list->m_ws, &QvrWS::pdf_convert, list, [&received] { ++received; });
    ASSERT_TRUE(loggedIn());

    // An id of 100000 digits, matching no document.
    ASSERT_EQ(push.pushConvert(std::string(100000, '7'), "5"), 1u);
    ASSERT_TRUE(pumpUntil([&] { return received == 1; }));
    EXPECT_EQ(list->kept_pushes(), 0) << "no document has such an id";

    const size_t flood = 3000;
    // Pushes for unknown ids, alternating the failed and ready codes.
    for (size_t i = 0; i < flood; ++i) push.pushConvert(std::to_string(100000 + i), i % 2 ? "4" : "5");
    push.pushConvert("61", "5");
    // The first push, the 3000-push flood and the one for "61".
    ASSERT_TRUE(pumpUntil([&] { return received == flood + 2; }));
    EXPECT_EQ(list->kept_pushes(), QvrUIFileList::kMaxKeptPushes);

    // The latest pushes stay for a row that learns its id only now...
    server.reply(kCheck, Reply::ok(checkData(2, 61)));
    list->add(file("late.pdf"));
    // The push for 61 came last, so it is among those kept and makes the new row ready at once.
    ASSERT_TRUE(pumpUntil([&] { return row(0)->m_status == QvrUIFile::EF_READY; }));

    // ...for a while only.
    push.pushConvert("62", "5");
    ASSERT_TRUE(pumpUntil([&] { return received == flood + 3; }));
    // One millisecond past the keeping window: nothing is kept.
    now += QvrUIFileList::kKeepPushMs + 1;
    EXPECT_EQ(list->kept_pushes(), 0);
    server.reply(kCheck, Reply::ok(checkData(2, 62)));
    list->add(file("expired.pdf"));
    ASSERT_TRUE(pumpUntil([&] { return row(1)->m_document_id == QStringLiteral("62"); }));
    idle(200);
    // The expired push is gone, so the row waits for another.
    EXPECT_EQ(row(1)->m_status, QvrUIFile::EF_CONVERTING);
}

TEST_F(DocumentList, DeletingARowWhileItsRequestWaitsDropsTheReply)
{
    // A converted reply, which would lead to a page request, held back 300 ms.
    server.reply(kCheck, Reply::ok(checkData(1, 58)).after(300ms));
    list->add(file("gone.pdf"));
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(kCheck) >= 1; }));
    list->del(0);
    // Long enough for the delayed reply to arrive and be dropped.
    idle(600);
    EXPECT_TRUE(list->get_uifiles().isEmpty());
    EXPECT_EQ(server.requestCount(kPages), 0u);
}

TEST_F(DocumentList, TheOrderGoesAheadOnlyWhenEveryRowIsReadyAndPriced)
{
    // With no rows the result is 1.
    EXPECT_EQ(list->is_param_ok(), 1);
    // Refused checks keep the rows in their first status, so the cases set status and price errors
    // by hand.
    server.reply(kCheck, Reply::refused(1, "later"));  // the rows stay where the test puts them
    list->add(file("a.pdf"));
    list->add(file("b.pdf"));
    struct Case {
        QvrUIFile::EFStatus first, second;
        bool firstError, secondError;
        int expected;
    };
    // The rows are checked in order and the first one at fault decides: 2 for a row not ready, 3
    // for a price error, 0 when every row is ready and priced.
    const Case cases[] = {
        {QvrUIFile::EF_CONVERTING, QvrUIFile::EF_READY, false, true, 2},
        {QvrUIFile::EF_READY, QvrUIFile::EF_CONVERTING, true, false, 3},
        {QvrUIFile::EF_READY, QvrUIFile::EF_CONVERT_FAILED, false, false, 2},
        {QvrUIFile::EF_READY, QvrUIFile::EF_READY, false, true, 3},
        {QvrUIFile::EF_READY, QvrUIFile::EF_READY, false, false, 0},
    };
    for (const Case& c : cases) {
        row(0)->m_status = c.first;
        row(1)->m_status = c.second;
        row(0)->m_price_error = c.firstError;
        row(1)->m_price_error = c.secondError;
        EXPECT_EQ(list->is_param_ok(), c.expected);
    }
}

TEST_F(DocumentList, ThePanelShowsForTheSelectedReadyRowAndFollowsTheProvider)
{
    // Converted at once, with 12 pages.
    server.reply(kCheck, Reply::ok(checkData(1, 60)));
    server.reply(kPages, pages(12));
    list->add(file("ready.pdf"));
    ASSERT_TRUE(pumpUntil([&] { return row(0)->m_status == QvrUIFile::EF_READY; }));
    EXPECT_TRUE(list->ui->paramWidget->isVisibleTo(list)) << "the selected row became ready";
    EXPECT_EQ(list->ui->paramWidget->minimumHeight(), 380);
    EXPECT_FALSE(list->ui->param_tips->isVisibleTo(list));

    server.reply(kCheck, Reply::ok(checkData(2, 61)));
    list->add(file("converting.docx"));
    // Adding a row selects it, and it is not ready yet.
    EXPECT_FALSE(list->ui->paramWidget->isVisibleTo(list)) << "a new row is selected";
    EXPECT_TRUE(list->ui->param_tips->isVisibleTo(list));
    ASSERT_TRUE(pumpUntil([&] { return row(1)->m_status == QvrUIFile::EF_CONVERTING; }));
    // A refused check leaves new.xlsx in its first status.
    server.reply(kCheck, Reply::refused(1, "later"));
    list->add(file("new.xlsx"));

    Servicer servicer;
    // The provider goes to every row and to the list.
    list->update_servicer(&servicer);
    for (QvrUIFile* r : list->get_uifiles()) EXPECT_EQ(r->m_servicer, &servicer);
    EXPECT_EQ(list->m_servicer, &servicer);
    list->add(file("later.pdf"));
    EXPECT_EQ(row(3)->m_servicer, &servicer) << "new rows get the chosen provider";
    row(3)->set_status(QvrUIFile::EF_UPLOAD_FAILED);
    // Clearing the provider must not affect which row shows the panel below.
    list->update_servicer(nullptr);

    // Selecting the ready row shows the panel; the converting row below hides it.
    list->ui->listWidget->setCurrentRow(0);
    emit list->ui->listWidget->itemClicked(list->ui->listWidget->item(0));
    EXPECT_TRUE(list->ui->paramWidget->isVisibleTo(list));
    page->show();
    saveScreenshot(*page, QStringLiteral("qvrui_document_list"));
    emit list->ui->listWidget->itemClicked(list->ui->listWidget->item(1));
    EXPECT_FALSE(list->ui->paramWidget->isVisibleTo(list));
}

}  // namespace
