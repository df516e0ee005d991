#include "BussinessMethod.h"
#include "RowsetXml.h"
#include "ServiceTransport.h"
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QStringEncoder>
#include <exception>

namespace {
// Every call blocks the user interface until it answers: show the hourglass meanwhile.
class CallCursor
{
public:
    // A plain QCoreApplication has no cursor to override. The answer is kept in m_on so that the
    // destructor restores exactly when the constructor has set.
    CallCursor() : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CallCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the override cursor a second time, and Qt keeps those cursors on a
    // stack.
    CallCursor(const CallCursor &) = delete;
    CallCursor &operator=(const CallCursor &) = delete;

private:
    bool m_on;
};

// Rowset XML (a QString, or UTF-8 bytes) to a record set, with XmlToRecordSet's results.
template <typename Text>
int readRecordSet(const Text &xml, RecordSet::Ptr &out, QString *error)
{
    out.reset();
    try {
        const int r = readRowsetXml(xml, out, error);
        if (r <= 0)
            out.reset();
        return r > 0 ? 1 : r;
    } catch (const std::exception &e) {
        // The reader promises not to throw; a text from outside must never take us down.
        out.reset();
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return -1;
    }
}

// Turns a missing transport or a thrown exception into a reply of -1 with a text naming the
// operation, so callers handle one kind of failure.
ServiceReply dispatch(const ServiceRequest &request)
{
    IServiceTransport *t = serviceTransport();
    if (!t) {
        ServiceReply r;
        r.result = -1;
        r.errorText = QStringLiteral("未连接应用服务器，无法调用服务“%1”").arg(request.operation);
        return r;
    }
    // Lives until the function is left, by return or through a handler, so the hourglass goes away
    // on failure too.
    CallCursor cursor;
    try {
        return t->call(request);
    } catch (const std::exception &e) {
        ServiceReply r;
        r.result = -1;
        r.errorText = QStringLiteral("调用服务“%1”失败：%2").arg(request.operation, QString::fromLocal8Bit(e.what()));
        return r;
    } catch (...) {
        ServiceReply r;
        r.result = -1;
        r.errorText = QStringLiteral("调用服务“%1”失败").arg(request.operation);
        return r;
    }
}
}

QByteArray toGbk(const QString &text)
{
    QStringEncoder enc("GBK");
    return enc.encode(text);
}

QString fromGbk(const QByteArray &bytes, bool *ok)
{
    // Stateless, so that a lead byte cut off at the end is an error instead of being held back
    // silently. GB18030 has no single byte 0x80, which the GBK code page (and our encoder)
    // uses for the euro sign: decode it here, between whole characters.
    QStringDecoder dec("GB18030", QStringConverter::Flag::Stateless);
    const QByteArrayView in(bytes);
    QString out;
    out.reserve(bytes.size());
    bool good = true;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = in.size();
    // Decodes the bytes from start up to end, which must lie between whole characters. An empty
    // range does nothing, and one bad range leaves good false for the rest of the text.
    auto flush = [&](qsizetype end) {
        if (end > start) {
            out += dec.decode(in.sliced(start, end - start));
            good = good && !dec.hasError();
        }
    };
    while (i < n) {
        const uchar b = uchar(in[i]);
        if (b < 0x80 || b == 0xFF) {
            ++i;   // 0xFF is never valid; the decoder reports it
        } else if (b == 0x80) {
            // For B0 A1 80 41, the pair B0 A1 is decoded here, the euro sign is appended and start
            // moves to 3; the final flush then decodes 41.
            flush(i);
            out += QChar(0x20AC);
            start = ++i;
        } else {
            // A digit byte 0x30 to 0x39 in second place marks a four-byte GB18030 character;
            // otherwise the character has two. A cut character can push i past n, which ends the
            // loop, and the final flush gives its bytes to the decoder.
            const bool fourBytes = i + 1 < n && uchar(in[i + 1]) >= 0x30 && uchar(in[i + 1]) <= 0x39;
            i += fourBytes ? 4 : 2;
        }
    }
    flush(n);
    if (ok)
        *ok = good;
    return out;
}

int BussinessMethod(const QByteArray &op, const QByteArray &param, QVariant &data, QByteArray &errorText)
{
    data = QVariant();
    errorText.clear();
    bool okOp = false, okParam = false;
    ServiceRequest req;
    req.operation = fromGbk(op, &okOp);
    req.parameter = fromGbk(param, &okParam);
    req.eightBit = true;
    // Refused before dispatch, so the transport does not see a half-decoded text.
    if (!okOp || !okParam) {
        errorText = toGbk(QStringLiteral("服务“%1”的名称或参数不是有效的GBK文本").arg(req.operation));
        return -1;
    }
    ServiceReply r = dispatch(req);
    data = std::move(r.data);
    errorText = toGbk(r.errorText);
    return r.result;
}

int BussinessMethod(const QString &op, const QString &param, QVariant &data, QString &errorText)
{
    ServiceRequest req;
    req.operation = op;
    req.parameter = param;
    req.eightBit = false;
    ServiceReply r = dispatch(req);
    data = std::move(r.data);
    errorText = std::move(r.errorText);
    return r.result;
}

int XmlToRecordSet(const QString &xml, RecordSet::Ptr &out, QString *error)
{
    return readRecordSet(xml, out, error);
}

bool isRecordSetData(const QVariant &data)
{
    return data.metaType() == QMetaType::fromType<RecordSet::Ptr>();
}

int DataToRecordSet(const QVariant &data, RecordSet::Ptr &out, QString *error)
{
    out.reset();
    if (error)
        error->clear();
    if (isRecordSetData(data)) {
        out = data.value<RecordSet::Ptr>();
        if (!out) {
            if (error)
                *error = QStringLiteral("数据为空");
            return 0;
        }
        return 1;
    }
    if (!data.isValid() || data.isNull()) {
        if (error)
            *error = QStringLiteral("数据为空");
        return 0;
    }
    if (data.metaType() == QMetaType::fromType<QByteArray>()) {
        // UTF-8 bytes as a network transport receives them: read without a UTF-16 copy.
        const QByteArray bytes = data.toByteArray();
        return readRecordSet(QByteArrayView(bytes), out, error);
    }
    return XmlToRecordSet(data.toString(), out, error);
}
