// The web site next to the application server: pictures, the request form, the setup program and the
// front page, asked over real sockets (a raw one where the exact bytes matter, the network access
// manager where a browser-like client matters).
#include "test_support_qt.h"
#include "net/web_site.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

using tarvik::server::RequestForm;
using tarvik::server::WebSite;

namespace {

// One parsed HTTP answer: the status from the status line, the headers in arrival order, and the
// body cut to Content-Length.
struct Answer
{
    int status = 0;
    // A vector rather than a map, so duplicate headers and their order are kept.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Returns the first header whose name matches without regard to case, or an empty array if
    // none does. A test comparing an absent header therefore sees an empty value.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[n, v] : headers) {
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        }
        return {};
    }
    QString text() const { return QString::fromUtf8(body); }
};

// Sends `request` as it is and reads one answer (by its Content-Length, or to the end of the connection).
Answer exchange(quint16 port, const QByteArray &request, bool head = false)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Waits until the socket is connected before writing.
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(request);
    QByteArray data;
    Answer a;
    // Stays -1 until the blank line ending the headers arrives. A length of -1 means the body runs
    // to the end of the connection.
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    // Called repeatedly; each call adds whatever has arrived since the last one.
    const bool done = waitUntil([&] {
        data += socket.readAll();
        if (headerEnd < 0) {
            headerEnd = data.indexOf("\r\n\r\n");
            // Until the headers are complete, only a closed connection ends the wait.
            if (headerEnd < 0)
                return socket.state() == QAbstractSocket::UnconnectedState;
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            // Lines were split on '\n'; trimming drops the '\r'. "HTTP/1.1 200 OK" splits into
            // words whose second is "200".
            const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
            a.status = statusLine.value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // colon > 0 skips lines with no header name before the colon.
                if (colon > 0)
                    a.headers.emplace_back(lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed());
            }
            // A HEAD answer has no body even though Content-Length gives the full size, so the
            // expected length is 0.
            if (head)
                length = 0;
            else if (!a.header("Content-Length").isEmpty())
                length = a.header("Content-Length").toLongLong();
        }
        // headerEnd + 4 skips "\r\n\r\n". If the headers end at offset 100 and Content-Length is
        // 5000, the body is complete once data holds 5104 bytes.
        if (length >= 0 && data.size() - headerEnd - 4 >= length)
            return true;
        // With no Content-Length, the answer ends only when the server closes.
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 20000);
    EXPECT_TRUE(done) << request.left(200).constData();
    // If the headers never arrived, the body stays empty and only the status default of 0 remains.
    if (headerEnd >= 0)
        a.body = length >= 0 ? data.mid(headerEnd + 4, length) : data.mid(headerEnd + 4);
    return a;
}

Answer get(quint16 port, const QByteArray &target)
{
    // "Connection: close" makes the server close after one answer, which ends answers that have no
    // Content-Length.
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

Answer post(quint16 port, const QByteArray &target, const QByteArray &body)
{
    // Content-Length is taken from the body so the server reads exactly these bytes.
    return exchange(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

// The same through the network access manager, as a Qt client would ask.
struct NamAnswer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Asks through a fresh QNetworkAccessManager. The reply is declared after the manager, so it is
// destroyed first.
NamAnswer namRequest(const QUrl &url, const QByteArray *postBody = nullptr)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    std::unique_ptr<QNetworkReply> reply;
    if (postBody) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply.reset(nam.post(request, *postBody));
    } else {
        reply.reset(nam.get(request));
    }
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 20000));
    NamAnswer a;
    // Without an HTTP status, for example when the connection fails, the attribute is invalid and
    // the status is 0.
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.contentType = reply->rawHeader("Content-Type");
    a.body = reply->readAll();
    return a;
}

// Bytes that look like a JPEG and contain every byte value, NULs included.
QByteArray fakeJpeg(int size)
{
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    // 7 has no common factor with 256, so any 256 consecutive values of i give all byte values.
    // The sizes used here (1500 and up) therefore contain every byte, NUL included.
    for (int i = 0; bytes.size() < size; ++i)
        bytes.append(static_cast<char>(i * 7 % 256));
    return bytes;
}

QByteArray formBody(const std::vector<std::pair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Spaces are left out of percent-encoding and then turned into '+'. A literal '+' becomes
        // %2B and '&' becomes %26, so "+90 ..." keeps its plus and "5 & 7" stays in one field.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value, " ").replace(' ', '+');
    }
    return body;
}

// Form address with a blank user and an empty id; tests append the id.
const QByteArray kFormPath = "/formmailgonder.aspx?carino=0&kullanici=%20&id=";

class WebSiteTest : public ::testing::Test
{
protected:
    // Builds the site with three inputs: a picture provider, a form store and the setup file path.
    // Both callbacks read the fixture's fields when a request comes in, so pictures may be filled
    // after start(). The provider logs each id it is given, throws for 666 and returns nullopt for
    // unknown ids. The store throws while storeFails is set.
    void start(QString setupFile = {})
    {
        site = std::make_unique<WebSite>(
            [this](int stokNo) -> std::optional<QByteArray> {
                asked.push_back(stokNo);
                if (stokNo == 666)
                    throw std::runtime_error("disk error");
                auto it = pictures.find(stokNo);
                if (it == pictures.end())
                    return std::nullopt;
                return it->second;
            },
            [this](const RequestForm &form) {
                if (storeFails)
                    throw std::runtime_error("outbox is full");
                stored.push_back(form);
            },
            std::move(setupFile));
        QString error;
        // Port 0 lets the system choose; the chosen port is read back below.
        ASSERT_TRUE(site->listen(QHostAddress(QHostAddress::LocalHost), 0, &error)) << qPrintable(error);
        port = site->port();
        ASSERT_NE(port, 0);
    }

    QUrl url(const QString &pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + pathAndQuery);
    }

    // Picture bytes by stock number, as the provider returns them.
    std::map<int, QByteArray> pictures;
    // Every id passed to the provider, in order, including those it rejects.
    std::vector<int> asked;
    // Forms the site handed to the store, in order.
    std::vector<RequestForm> stored;
    bool storeFails = false;
    std::unique_ptr<WebSite> site;
    quint16 port = 0;
};

} // namespace

TEST_F(WebSiteTest, ListensOnAnEphemeralPortAndReportsWhere)
{
    start();
    EXPECT_EQ(site->address(), QHostAddress(QHostAddress::LocalHost));
    QString error;
    // A site that is already listening refuses a second listen and gives a reason.
    EXPECT_FALSE(site->listen(QHostAddress(QHostAddress::LocalHost), 0, &error));
    EXPECT_FALSE(error.isEmpty());

    // A site given empty callbacks reports port 0 until it listens.
    WebSite second({}, {}, {});
    EXPECT_EQ(second.port(), 0);
    error.clear();
    // The port is already taken by the first site, so binding fails with an error text.
    EXPECT_FALSE(second.listen(QHostAddress(QHostAddress::LocalHost), port, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(WebSiteTest, PictureIsServedByteExact)
{
    pictures[42] = fakeJpeg(5000);
    start();
    const Answer a = get(port, "/resimgoster.ashx?id=42");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(a.header("Content-Length"), "5000");
    EXPECT_EQ(a.body, pictures[42]);
    // The provider is asked exactly once, with the parsed id.
    EXPECT_EQ(asked, std::vector<int>{42});

    // As the client's stock dialog asks: the picture prefix and the decimal stock number.
    const NamAnswer n = namRequest(url(QStringLiteral("/resimgoster.ashx?id=42")));
    EXPECT_EQ(n.status, 200);
    EXPECT_EQ(n.body, pictures[42]);
}

TEST_F(WebSiteTest, PictureOfAnUnknownOrAbsurdIdIsA404)
{
    pictures[5] = fakeJpeg(3000);
    start();
    const QByteArray numericButUnknown[] = {"7", "0", "2147483647", "0005"};
    for (const QByteArray &id : numericButUnknown) {
        const Answer a = get(port, "/resimgoster.ashx?id=" + id);
        // "0005" parses to 5 and is served; the others are valid ints with no picture.
        EXPECT_EQ(a.status, id == "0005" ? 200 : 404) << id.constData();
    }
    // Even ids without a picture reach the provider; 2147483647 is the largest int accepted.
    EXPECT_EQ(asked, (std::vector<int>{7, 0, 2147483647, 5}));

    asked.clear();
    // Negative numbers, values beyond int range, letters, signs, blanks, bad or non-ASCII escapes,
    // and missing or malformed parameters.
    const QByteArray absurd[] = {
        "/resimgoster.ashx?id=-1", "/resimgoster.ashx?id=-2147483648", "/resimgoster.ashx?id=2147483648",
        "/resimgoster.ashx?id=99999999999999999999999999999999", "/resimgoster.ashx?id=abc",
        "/resimgoster.ashx?id=12abc", "/resimgoster.ashx?id=", "/resimgoster.ashx", "/resimgoster.ashx?",
        "/resimgoster.ashx?id", "/resimgoster.ashx?id=%00", "/resimgoster.ashx?id=%35%", "/resimgoster.ashx?id=+5",
        "/resimgoster.ashx?id=%205", "/resimgoster.ashx?id=1e3", "/resimgoster.ashx?id=0x10",
        "/resimgoster.ashx?id=5.0", "/resimgoster.ashx?id=%C5%9F", "/resimgoster.ashx?&&&==&id==5",
    };
    for (const QByteArray &target : absurd) {
        const Answer a = get(port, target);
        EXPECT_EQ(a.status, 404) << target.constData();
        // Error bodies stay short plain text.
        EXPECT_LT(a.body.size(), 1200) << target.constData();
        EXPECT_TRUE(a.header("Content-Type").startsWith("text/plain")) << target.constData();
    }
    // None of the rejected ids reached the provider.
    EXPECT_TRUE(asked.empty());

    // Still serving afterwards.
    EXPECT_EQ(get(port, "/resimgoster.ashx?id=5").body, pictures[5]);
}

TEST_F(WebSiteTest, PictureProviderFailureIsA500)
{
    start();
    // The provider throws for 666; the site answers 500.
    const Answer a = get(port, "/resimgoster.ashx?id=666");
    EXPECT_EQ(a.status, 500);
    EXPECT_LT(a.body.size(), 1200);
    // The failure leaves the site serving: the next unknown id is an ordinary 404.
    EXPECT_EQ(get(port, "/resimgoster.ashx?id=1").status, 404);
}

TEST_F(WebSiteTest, FormPageNamesTheMachineAndOffersTheForm)
{
    start();
    // A blank user written as %20, as '+' or as nothing gives the same page.
    for (const QByteArray &blank : {QByteArray("%20"), QByteArray("+"), QByteArray("")}) {
        const Answer a = get(port, "/formmailgonder.aspx?carino=0&kullanici=" + blank + "&id=WD-WCAV12345678");
        EXPECT_EQ(a.status, 200) << blank.constData();
        EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
        const QString html = a.text();
        EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        EXPECT_TRUE(html.contains(QStringLiteral("<title>Tarvik Vidovevi B2B İstek Formu</title>")));
        EXPECT_TRUE(html.contains(QStringLiteral("kayıtlı değil")));
        EXPECT_TRUE(html.contains(QStringLiteral("<code>WD-WCAV12345678</code>")));
        // The action repeats the query with '&' written as &amp; and the user as %20, whichever
        // blank form came in.
        EXPECT_TRUE(html.contains(QStringLiteral("<form method=\"post\" action=\"/formmailgonder.aspx?carino=0&amp;kullanici=%20&amp;id=WD-WCAV12345678\"")));
        EXPECT_TRUE(html.contains(QStringLiteral("<input type=\"hidden\" name=\"id\" value=\"WD-WCAV12345678\">")));
        for (const char *name : {"firma", "yetkili", "telefon", "eposta", "sehir", "adres", "vergidairesi", "vergino", "not"}) {
            EXPECT_TRUE(html.contains(QStringLiteral("<label for=\"%1\">").arg(QLatin1String(name)))) << name;
            EXPECT_TRUE(html.contains(QStringLiteral("id=\"%1\" name=\"%1\"").arg(QLatin1String(name)))) << name;
        }
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"firma\" name=\"firma\" maxlength=\"500\" autocomplete=\"organization\" required")));
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"telefon\" name=\"telefon\" maxlength=\"500\" autocomplete=\"tel\" required")));
        // Exactly two fields are required: firma and telefon.
        EXPECT_EQ(html.count(QStringLiteral(" required")), 2);
        // A page with an id shows no alert.
        EXPECT_FALSE(html.contains(QStringLiteral("role=\"alert\"")));
    }

    // The address exactly as the client builds it, blank after "kullanici=" included.
    const NamAnswer n = namRequest(url(QStringLiteral("/formmailgonder.aspx?carino=0&kullanici= &id=00-1A-2B-3C-4D-5E")));
    EXPECT_EQ(n.status, 200);
    EXPECT_TRUE(QString::fromUtf8(n.body).contains(QStringLiteral("value=\"00-1A-2B-3C-4D-5E\"")));

    // In the address a "+" is part of the identity, not a blank.
    EXPECT_TRUE(get(port, kFormPath + "AB+CD%2B").text().contains(QStringLiteral("value=\"AB+CD+\"")));
    // Showing the form, by any client, stores nothing.
    EXPECT_TRUE(stored.empty());
}

TEST_F(WebSiteTest, FormPageEscapesTheIdentityAndWarnsWhenItIsMissing)
{
    start();
    // The id is a percent-encoded script tag.
    const Answer a = get(port, kFormPath + "%3Cscript%3Ealert(%22x%22)%3C%2Fscript%3E");
    EXPECT_EQ(a.status, 200);
    EXPECT_FALSE(a.text().contains(QStringLiteral("<script")));
    // In the hidden field it is HTML-escaped: <, > and " become entities.
    EXPECT_TRUE(a.text().contains(QStringLiteral("value=\"&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;\"")));
    // In the form action it is percent-encoded again, with the parentheses as %28 and %29.
    EXPECT_TRUE(a.text().contains(QStringLiteral("id=%3Cscript%3Ealert%28%22x%22%29%3C%2Fscript%3E\"")));

    // A missing id is not an error status: the page is still 200 but carries a warning.
    const Answer missing = get(port, "/formmailgonder.aspx?carino=0&kullanici=%20");
    EXPECT_EQ(missing.status, 200);
    EXPECT_TRUE(missing.text().contains(QStringLiteral("role=\"alert\"")));
    EXPECT_TRUE(missing.text().contains(QStringLiteral("Bilgisayar kimliği eksik")));
}

TEST_F(WebSiteTest, FormPostStoresExactlyWhatWasSent)
{
    start();
    // The values test non-ASCII text, '+', '&', CRLF, '%', and blanks at both ends.
    const QByteArray body = formBody({
        {QStringLiteral("id"), QStringLiteral("WD-WCAV12345678")},
        {QStringLiteral("firma"), QStringLiteral("Çağlar Oto Yedek Parça Ltd. Şti.")},
        {QStringLiteral("yetkili"), QStringLiteral("Ömer Işık")},
        {QStringLiteral("telefon"), QStringLiteral("+90 (212) 555 01 02")},
        {QStringLiteral("eposta"), QStringLiteral("omer@caglaroto.com.tr")},
        {QStringLiteral("sehir"), QStringLiteral("Esenyurt / İstanbul")},
        {QStringLiteral("adres"), QStringLiteral("Sanayi Mah. 3. Sok. No: 5 & 7\r\nKat 2")},
        {QStringLiteral("vergidairesi"), QStringLiteral("Güneşli")},
        {QStringLiteral("vergino"), QStringLiteral("1234567890")},
        {QStringLiteral("not"), QStringLiteral("  Ğğ Üü Şş İı Öö Çç = 100% ")},
    });
    // The query holds a literal blank after "kullanici=", as the manager sends it.
    const NamAnswer n = namRequest(url(QStringLiteral("/formmailgonder.aspx?carino=0&kullanici= &id=WD-WCAV12345678")), &body);
    EXPECT_EQ(n.status, 200);
    EXPECT_EQ(n.contentType, "text/html; charset=utf-8");
    const QString html = QString::fromUtf8(n.body);
    EXPECT_TRUE(html.contains(QStringLiteral("Teşekkür ederiz")));
    EXPECT_TRUE(html.contains(QStringLiteral("Çağlar Oto Yedek Parça Ltd. Şti.")));

    ASSERT_EQ(stored.size(), 1u);
    RequestForm expected;
    expected.machineId = QStringLiteral("WD-WCAV12345678");
    expected.companyName = QStringLiteral("Çağlar Oto Yedek Parça Ltd. Şti.");
    expected.contactPerson = QStringLiteral("Ömer Işık");
    expected.phone = QStringLiteral("+90 (212) 555 01 02");
    expected.email = QStringLiteral("omer@caglaroto.com.tr");
    expected.city = QStringLiteral("Esenyurt / İstanbul");
    // The CRLF inside the address survives the round trip unchanged.
    expected.address = QStringLiteral("Sanayi Mah. 3. Sok. No: 5 & 7\r\nKat 2");
    expected.taxOffice = QStringLiteral("Güneşli");
    expected.taxNumber = QStringLiteral("1234567890");
    // Leading and trailing blanks are trimmed; inner blanks and '%' are kept.
    expected.note = QStringLiteral("Ğğ Üü Şş İı Öö Çç = 100%");
    // The store also receives the sender's address, here loopback.
    expected.remoteAddress = QStringLiteral("127.0.0.1");
    EXPECT_EQ(stored[0], expected);
}

TEST_F(WebSiteTest, FormPostTakesTheIdentityFromTheAddressFirst)
{
    start();
    // The body carries an id as well, so the order of precedence can be seen.
    const QByteArray body = "id=FROM-BODY&firma=A&telefon=1";
    EXPECT_EQ(post(port, kFormPath + "FROM-QUERY", body).status, 200);
    // This query has no id, so the body's id is used.
    EXPECT_EQ(post(port, "/formmailgonder.aspx?carino=0&kullanici=+", body).status, 200);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].machineId, QStringLiteral("FROM-QUERY"));
    EXPECT_EQ(stored[1].machineId, QStringLiteral("FROM-BODY"));
    // Only the required fields: the rest is empty.
    EXPECT_EQ(stored[0].companyName, QStringLiteral("A"));
    EXPECT_EQ(stored[0].phone, QStringLiteral("1"));
    // Fields not sent arrive as empty strings.
    EXPECT_TRUE(stored[0].note.isEmpty());
}

TEST_F(WebSiteTest, FormValidationShowsTheFormAgainWithEscapedValues)
{
    start();
    const QString evil = QStringLiteral("<script>alert(\"x\")</script> & 'şey'");
    // firma holds only blanks and counts as empty. telefon "0212" is valid, so only one error
    // appears.
    const Answer a = post(port, kFormPath + "ABC123",
                          formBody({{QStringLiteral("firma"), QStringLiteral("   ")},
                                    {QStringLiteral("yetkili"), evil},
                                    {QStringLiteral("telefon"), QStringLiteral("0212")},
                                    {QStringLiteral("not"), evil}}));
    // Validation failure is 400, with the form shown again.
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
    const QString html = a.text();
    EXPECT_TRUE(html.contains(QStringLiteral("role=\"alert\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("«Firma Adı» boş bırakılamaz.")));
    EXPECT_FALSE(html.contains(QStringLiteral("«Telefon»")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    // <, >, " and & become entities; the single quote is left as it is.
    const QString escaped = QStringLiteral("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; 'şey'");
    EXPECT_TRUE(html.contains(QStringLiteral("value=\"") + escaped + QStringLiteral("\"")));
    // The note field is a textarea, so its escaped value appears as element text.
    EXPECT_TRUE(html.contains(QStringLiteral(">") + escaped + QStringLiteral("</textarea>")));
    EXPECT_TRUE(html.contains(QStringLiteral("value=\"0212\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("value=\"ABC123\"")));
    // The invalid field is marked with a class.
    EXPECT_TRUE(html.contains(QStringLiteral("class=\"invalid\"")));
    EXPECT_TRUE(stored.empty());

    // An empty telefon gives its own message, and firma's value is kept.
    const Answer noPhone = post(port, kFormPath + "ABC123", "firma=Firma&telefon=");
    EXPECT_EQ(noPhone.status, 400);
    EXPECT_TRUE(noPhone.text().contains(QStringLiteral("«Telefon» boş bırakılamaz.")));
    EXPECT_TRUE(noPhone.text().contains(QStringLiteral("value=\"Firma\"")));

    // No id in the query or the body gives 400.
    const Answer noId = post(port, "/formmailgonder.aspx?carino=0&kullanici=%20&id=", "firma=Firma&telefon=1");
    EXPECT_EQ(noId.status, 400);
    EXPECT_TRUE(noId.text().contains(QStringLiteral("Bilgisayar kimliği eksik")));

    // 501 copies of 'ş', which is 1002 bytes in UTF-8. The message reports 501, so the limit
    // counts characters, not bytes.
    const QString longText(WebSite::kMaxFieldLength + 1, QChar(u'ş'));
    const Answer tooLong = post(port, kFormPath + "ABC123",
                                formBody({{QStringLiteral("firma"), QStringLiteral("F")},
                                          {QStringLiteral("telefon"), QStringLiteral("1")},
                                          {QStringLiteral("adres"), longText}}));
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_TRUE(tooLong.text().contains(QStringLiteral("«Adres» en çok 500 karakter olabilir (yazılan: 501).")));
    EXPECT_TRUE(stored.empty());

    // Exactly the limit is fine.
    const Answer atLimit = post(port, kFormPath + "ABC123",
                                formBody({{QStringLiteral("firma"), QStringLiteral("F")},
                                          {QStringLiteral("telefon"), QStringLiteral("1")},
                                          {QStringLiteral("adres"), longText.left(WebSite::kMaxFieldLength)}}));
    // Exactly kMaxFieldLength characters is accepted and stored.
    EXPECT_EQ(atLimit.status, 200);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].address.size(), WebSite::kMaxFieldLength);

    // A body far beyond what the form can produce is refused without looking at it.
    const Answer huge = post(port, kFormPath + "ABC123", "firma=F&telefon=1&not=" + QByteArray(WebSite::kMaxBodySize, 'x'));
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(stored.size(), 1u);
}

TEST_F(WebSiteTest, FormStoreFailureIsA500WithTheFormKept)
{
    // Set before start(), although the store reads it when each form arrives.
    storeFails = true;
    start();
    const Answer a = post(port, kFormPath + "ABC123", formBody({{QStringLiteral("firma"), QStringLiteral("Şahin Oto")},
                                                                {QStringLiteral("telefon"), QStringLiteral("0312 444")}}));
    // The store threw, so the answer is 500 with the entered values kept in the form.
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(a.text().contains(QStringLiteral("İsteğiniz şu anda kaydedilemedi")));
    EXPECT_TRUE(a.text().contains(QStringLiteral("value=\"Şahin Oto\"")));
    EXPECT_TRUE(stored.empty());
}

TEST_F(WebSiteTest, SetupProgramIsServedByteExact)
{
    // The directory and the file are removed when dir goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("TarvikSetup.exe"));
    // 3 MiB + 17 bytes from a fixed seed, so each run produces the same content.
    QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    std::mt19937 random(1234);
    for (char &c : content)
        c = static_cast<char>(random() & 0xFF);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The inner scope closes the file before the site reads it.
        ASSERT_EQ(f.write(content), content.size());
    }
    start(path);

    const Answer a = get(port, "/exe/TarvikSetup.exe");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(a.header("Content-Length"), QByteArray::number(content.size()));
    EXPECT_EQ(a.body.size(), content.size());
    EXPECT_TRUE(a.body == content);

    const NamAnswer n = namRequest(url(QStringLiteral("/exe/TarvikSetup.exe")));
    EXPECT_EQ(n.status, 200);
    EXPECT_TRUE(n.body == content);

    // head = true tells exchange to expect no body.
    const Answer head = exchange(port, "HEAD /exe/TarvikSetup.exe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true);
    EXPECT_EQ(head.status, 200);
    // HEAD reports the full Content-Length without sending the bytes.
    EXPECT_EQ(head.header("Content-Length"), QByteArray::number(content.size()));

    // The front page offers the download when there is one.
    EXPECT_TRUE(get(port, "/").text().contains(QStringLiteral("href=\"/exe/TarvikSetup.exe\"")));

    // Gone from the disk: 404.
    ASSERT_TRUE(QFile::remove(path));
    // The file is looked up per request, so its removal shows at once.
    EXPECT_EQ(get(port, "/exe/TarvikSetup.exe").status, 404);
}

TEST_F(WebSiteTest, SetupProgramIsA404WhenNotConfigured)
{
    // With no setup path, the download is 404 and the front page has no link to it.
    start();
    const Answer a = get(port, "/exe/TarvikSetup.exe");
    EXPECT_EQ(a.status, 404);
    EXPECT_FALSE(get(port, "/").text().contains(QStringLiteral("TarvikSetup.exe")));

    // A path naming a directory is not served as the file.
    WebSite directory({}, {}, QDir::tempPath());
    QString error;
    ASSERT_TRUE(directory.listen(QHostAddress(QHostAddress::LocalHost), 0, &error));
    EXPECT_EQ(get(directory.port(), "/exe/TarvikSetup.exe").status, 404);
}

TEST_F(WebSiteTest, FrontPageIntroducesTheFirm)
{
    start();
    const Answer a = get(port, "/");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
    const QString html = a.text();
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"tr\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("Tarvik Vidovevi")));
    EXPECT_TRUE(html.contains(QStringLiteral("yedek parça")));
}

TEST_F(WebSiteTest, EverythingElseIsA404)
{
    start();
    // Paths that only resemble known ones, with extra segments, suffixes or '..', encoded NUL and
    // encoded slash, all get 404.
    const QByteArray targets[] = {"/index.html", "/resimgoster.ashx/1", "/resimgoster.ashx.bak?id=1",
                                  "/resimgosterXashx?id=1", "/exe/", "/exe/TarvikSetup.exe.bak",
                                  "/exe/../etc/passwd", "/formmailgonder.aspx/x", "/%00", "/a%2Fb"};
    for (const QByteArray &t : targets)
        EXPECT_EQ(get(port, t).status, 404) << t.constData();

    // Paths compare without regard to case, as on the old site.
    pictures[3] = fakeJpeg(2000);
    // The path and the id parameter are matched without regard to case. The picture is added after
    // start because the provider reads the map at request time.
    EXPECT_EQ(get(port, "/ResimGoster.ashx?ID=3").status, 200);

    // Known paths refuse methods they do not take.
    const Answer del = exchange(port, "DELETE /resimgoster.ashx?id=3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // A known path refuses other methods with 405 and lists the allowed ones.
    EXPECT_EQ(del.status, 405);
    EXPECT_EQ(del.header("Allow"), "GET, HEAD");
    // The front page refuses POST too.
    EXPECT_EQ(post(port, "/", "x=1").status, 405);
}

TEST_F(WebSiteTest, SeveralRequestsOnOneConnection)
{
    pictures[1] = fakeJpeg(1500);
    start();
    // One manager for all six requests, which alternate between the picture and the front page.
    // All are sent before any answer is awaited.
    QNetworkAccessManager nam;
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (int i = 0; i < 6; ++i)
        replies.emplace_back(nam.get(QNetworkRequest(url(i % 2 ? QStringLiteral("/") : QStringLiteral("/resimgoster.ashx?id=1")))));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &r : replies) {
            if (!r->isFinished())
                return false;
        }
        return true;
    }, 20000));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(replies[i]->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << i;
        // Even requests fetched the picture and are checked byte for byte; odd ones only by
        // status.
        if (i % 2 == 0) {
            EXPECT_EQ(replies[i]->readAll(), pictures[1]);
        }
    }
}
