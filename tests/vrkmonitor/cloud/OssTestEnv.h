#pragma once
// A loopback service for upload tests: the API server with its document endpoints and the
// object storage behind it, a private home and a job whose PDF lies in it.
#include <filesystem>
#include <memory>
#include <string>

#include "FakeDocumentService.h"
#include "FakeHttpServer.h"
#include "FakeOssStorage.h"
#include "TestHome.h"
#include "cloud/COss.h"
#include "core/PrintJobInfo.h"
#include "toolkit.h"

class OssTestEnv {
public:
    TestHome home;
    fakes::FakeHttpServer api;
    fakes::FakeOssStorage storage;
    fakes::FakeDocumentService docs{api, storage};

    // The limits are wide, so a transfer that goes through never runs out of time on a loaded
    // machine; a test of the stall limit passes its own.
    COss::Options options(int stallSeconds = 60) const
    {
        COss::Options o;
        o.apiBase = api.baseUrl();
        o.endpoint = storage.endpoint();
        o.connectTimeoutMs = 30000;
        o.stallSeconds = stallSeconds;
        return o;
    }

    // A job with pages 3 and copies 2 whose PDF holds the given bytes.
    PrintJobPtr job(const std::string& bytes = "%PDF-1.4\nthree pages\n%%EOF\n", const std::string& file = "job.pdf",
                    const std::u16string& name = u"季度报告.final.pdf")
    {
        auto j = std::make_shared<_tagPrintJobInfo>();
        j->strPdfPath = (home / file).string();
        TestHome::writeFile(j->strPdfPath, bytes);
        j->strDocumentName = name;
        j->nPageNums = 3;
        j->nCopies = 2;
        return j;
    }
};
