// The cloud's JSON answers: listing pages, error summaries and token answers.
// Nothing throws but the project's own errors; a summary is short and never
// holds a credential; a token taken fits a header; a lifetime is bounded.
#include "cloud/cloudapi.h"
#include "cloud/manifest.h"

#include "fuzzcheck.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace veska;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    // Credentials with characters every encoding spells its own way.
    static const QStringList credentials{QStringLiteral("rT/9f+8e=7d 6c\"5b\\4a"), QStringLiteral("k3x9q2m7")};

    try {
        const ListingPage page = parseListingPage(body);
        FUZZ_CHECK(!page.hasMore || !page.cursor.isEmpty(), "more pages come with a cursor");
        for (const CloudEntry &e : page.files)
            FUZZ_CHECK(e.contentHash == e.contentHash.toLower(), "hashes are lower case");
    } catch (const UpdateError &) {
    }

    for (const QString &s : {answerSummary(body, credentials), tokenRefusalSummary(body, credentials)}) {
        FUZZ_CHECK(s.size() <= 120, "a summary is short");
        for (const QString &c : credentials)
            FUZZ_CHECK(!s.contains(c), "a summary never holds a credential");
    }
    (void)isExpiredTokenAnswer(body);
    (void)isNotFoundAnswer(body);

    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const qint64 fresh = tokenFreshSeconds(o.value(QStringLiteral("expires_in")));
    FUZZ_CHECK(fresh >= 0 && fresh <= kMaxTokenLifetimeSeconds, "a token's lifetime is bounded");
    const QString token = o.value(QStringLiteral("access_token")).toString();
    if (isAcceptableAccessToken(token)) {
        for (QChar c : token)
            FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7F, "a token taken is printable ASCII");
    }
    return 0;
}
