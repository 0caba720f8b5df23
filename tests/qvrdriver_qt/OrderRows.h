#pragma once
// Document rows as order step 2 and the order request read them, without the road to the server:
// the fake answers their first check with a value that leaves them alone, and a test then sets
// their public fields as the list and the price code would. Also an order source over them.
#include <QWidget>
#include <memory>
#include <vector>

#include "Address.h"
#include "Config.h"
#include "FakeHttpServer.h"
#include "OrderSource.h"
#include "QtTestSupport.h"
#include "QvrUIFile.h"
#include "Servicer.h"
#include "TestHome.h"

class OrderRows {
public:
    static constexpr const char* kCheckDocument = "/c2/document/checkDocument";

    explicit OrderRows(fakes::FakeHttpServer& server)
    {
        Json::Value leaveAlone;
        leaveAlone["check"] = 9;  // none of the known answers: the row stays as it is
        server.reply(kCheckDocument, fakes::Reply::ok(leaveAlone));
        TestHome::writeFile(home / "config.json", R"({"https_server":")" + server.baseUrl() + R"(","version":"3.1.0"})");
        config = std::make_unique<Config>(QString::fromStdString((home / "config.json").string()));
        holder.resize(607, 300);
    }

    // A ready, priced row: pages 3 to 7, colour, A4, binding 1.
    QvrUIFile* add(const QString& id, int duplex, int material, int copies, int total = 100)
    {
        const std::string path = (home / (id.toStdString() + ".pdf")).string();
        TestHome::writeFile(path, "%PDF-1.4 " + id.toStdString());
        auto* row = new QvrUIFile(*config, QStringLiteral("tok"), QStringLiteral("7"), QString::fromStdString(path),
                                  &holder);
        row->m_index = static_cast<int>(rows.size());
        row->m_document_id = id;
        row->m_status = QvrUIFile::EF_READY;
        row->m_size = 0;
        row->m_duplex = duplex;
        row->m_color = 1;
        row->m_start_page = 3;
        row->m_end_page = 7;
        row->m_material = material;
        row->m_binding = 1;
        row->m_copies = copies;
        price(row, total);
        rows.push_back(row);
        return row;
    }
    static void price(QvrUIFile* row, int total, int binding_fee = 0)
    {
        row->m_price_error = false;
        row->m_total_price = total;
        row->m_binding_fee = binding_fee;
        row->m_print_fee = total - binding_fee;
        row->m_print_detail = QStringLiteral("打印费 %1").arg(total - binding_fee);
        row->m_binding_detail = binding_fee ? QStringLiteral("装订费 %1").arg(binding_fee) : QString();
    }
    QList<QvrUIFile*> list() const { return QList<QvrUIFile*>(rows.begin(), rows.end()); }

    QApplication& app = testApp();  // before any widget
    TestHome home;
    std::unique_ptr<Config> config;
    QWidget holder;
    std::vector<QvrUIFile*> rows;
};

// Step 1 as a test holds it: the rows above, a provider and an address that a test may take away.
class TestOrderSource : public OrderSource {
public:
    struct State {
        OrderRows* rows = nullptr;
        Servicer* servicer = nullptr;
        const Address* address = nullptr;
    };
    explicit TestOrderSource(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    QList<QvrUIFile*> documents() const override { return m_state->rows->list(); }
    Servicer* servicer() const override { return m_state->servicer; }
    const Address* address() const override { return m_state->address; }
    int documents_state() const override
    {
        if (m_state->rows->rows.empty()) return 1;
        for (const QvrUIFile* row : m_state->rows->rows) {
            if (row->m_status != QvrUIFile::EF_READY) return 2;
            if (row->m_price_error) return 3;
        }
        return 0;
    }

private:
    std::shared_ptr<State> m_state;
};
