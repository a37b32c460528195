#include "Tools/sonkara/ScriptRunner.h"

#include "Framework/Twips.h"
#include "Tools/sonkara/LateBoundControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace sonkara::tools {

namespace {
constexpr int kMethod = 1, kGet = 2, kPut = 4;
using fw::kTwipsPerPixel;
} // namespace

ScriptRunner::ScriptRunner(LateBoundControl& control, QTextStream& out)
    : control_(control), out_(out) {
    control_.onEvent([this](const QString& name, const QVariantList& args) {
        out_ << "event " << name;
        for (const QVariant& a : args)
            out_ << ' ' << format(a);
        out_ << '\n';
        out_.flush();
    });
}

QString ScriptRunner::quote(const QString& s) {
    QString r = "\"";
    for (QChar c : s) {
        if (c == '"' || c == '\\')
            r += '\\';
        r += c;
    }
    return r + '"';
}

QString ScriptRunner::format(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "True" : "False";
    case QMetaType::QString:
        return quote(v.toString());
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

std::optional<QList<ScriptRunner::Token>> ScriptRunner::tokenize(const QString& line,
                                                                 QString& error) {
    QList<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line[i].isSpace()) {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            QString s;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = line[i++];
                if (c == '\\') {
                    if (i >= n || (line[i] != '"' && line[i] != '\\')) {
                        error = "bad escape in string";
                        return std::nullopt;
                    }
                    s += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    s += c;
                }
            }
            if (!closed) {
                error = "unterminated string";
                return std::nullopt;
            }
            tokens.push_back({s, true});
            continue;
        }
        qsizetype j = i;
        while (j < n && !line[j].isSpace())
            ++j;
        tokens.push_back({line.mid(i, j - i), false});
        i = j;
    }
    return tokens;
}

std::optional<QVariant> ScriptRunner::value(const Token& t) {
    if (t.quoted)
        return QVariant(t.text);
    bool ok = false;
    QString s = t.text;
    const bool negative = s.startsWith('-');
    const QString body = negative ? s.mid(1) : s;
    if (body.startsWith("0x", Qt::CaseInsensitive)) {
        const qulonglong v = body.mid(2).toULongLong(&ok, 16);
        if (ok && v <= 0xFFFFFFFFull)
            return QVariant(negative ? -static_cast<qlonglong>(v) : static_cast<qlonglong>(v));
        return std::nullopt;
    }
    const qlonglong v = s.toLongLong(&ok, 10);
    if (ok)
        return QVariant(v);
    const double d = s.toDouble(&ok);
    if (ok)
        return QVariant(d);
    if (s.compare("True", Qt::CaseInsensitive) == 0)
        return QVariant(true);
    if (s.compare("False", Qt::CaseInsensitive) == 0)
        return QVariant(false);
    return std::nullopt;
}

bool ScriptRunner::fail(int lineNumber, const QString& why) {
    out_ << "! line " << lineNumber << ": " << why << '\n';
    out_.flush();
    return false;
}

bool ScriptRunner::runLine(const QString& line, int lineNumber) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return true;
    QString error;
    const auto tokens = tokenize(trimmed, error);
    if (!tokens)
        return fail(lineNumber, error);
    if ((*tokens)[0].text.startsWith('!'))
        return hostAction(*tokens, lineNumber);

    const QString name = (*tokens)[0].text;
    const auto* m = control_.member(name);
    if (!m)
        return fail(lineNumber, "unknown member " + name);
    QVariantList args;
    for (qsizetype i = 1; i < tokens->size(); ++i) {
        const auto v = value((*tokens)[i]);
        if (!v)
            return fail(lineNumber, "cannot read the value " + (*tokens)[i].text);
        args.push_back(*v);
    }
    int kind = kMethod;
    if (!(m->kinds & kMethod))
        kind = args.isEmpty() && (m->kinds & kGet) ? kGet : kPut;
    const auto reply = control_.invoke(m->dispId, kind, args);
    if (reply.error != 0) {
        out_ << "! " << m->name << " failed: " << reply.error << ' ' << quote(reply.description)
             << '\n';
        out_.flush();
        return false;
    }
    if (reply.value.isValid())
        out_ << "= " << format(reply.value) << '\n';
    out_.flush();
    return true;
}

bool ScriptRunner::hostAction(const QList<Token>& t, int lineNumber) {
    const QString action = t[0].text;
    QWidget* control = control_.widget();
    if (action == "!wait") {
        bool ok = false;
        const int ms = t.size() == 2 ? t[1].text.toInt(&ok) : 0;
        if (!ok || ms < 0)
            return fail(lineNumber, "usage: !wait MS");
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    }
    if (action == "!grab") {
        if (t.size() != 2)
            return fail(lineNumber, "usage: !grab FILE.png");
        QApplication::processEvents();
        if (!control->grab().save(t[1].text, "PNG"))
            return fail(lineNumber, "cannot write " + t[1].text);
        return true;
    }
    if (action == "!size") {
        bool ok1 = false, ok2 = false;
        const double w = t.size() == 3 ? t[1].text.toDouble(&ok1) : 0;
        const double h = t.size() == 3 ? t[2].text.toDouble(&ok2) : 0;
        if (!ok1 || !ok2 || w < 0 || h < 0)
            return fail(lineNumber, "usage: !size WIDTH HEIGHT (twips)");
        control->resize(qRound(w / kTwipsPerPixel), qRound(h / kTwipsPerPixel));
        QApplication::processEvents();
        return true;
    }
    if (action == "!mouse") {
        // !mouse ELEMENT down|move|up BUTTON X Y, with X and Y in the element's twips.
        bool okB = false, okX = false, okY = false;
        if (t.size() != 6)
            return fail(lineNumber, "usage: !mouse ELEMENT down|move|up BUTTON X Y");
        QWidget* target = control->findChild<QWidget*>(t[1].text);
        if (!target)
            return fail(lineNumber, "no element " + t[1].text);
        const int button = t[3].text.toInt(&okB);
        const double x = t[4].text.toDouble(&okX);
        const double y = t[5].text.toDouble(&okY);
        if (!okB || !okX || !okY)
            return fail(lineNumber, "usage: !mouse ELEMENT down|move|up BUTTON X Y");
        auto qtButtons = [](int b) {
            Qt::MouseButtons r;
            if (b & 1)
                r |= Qt::LeftButton;
            if (b & 2)
                r |= Qt::RightButton;
            if (b & 4)
                r |= Qt::MiddleButton;
            return r;
        };
        const QPointF local(x / kTwipsPerPixel, y / kTwipsPerPixel);
        const QPointF global = target->mapToGlobal(local);
        QEvent::Type type;
        Qt::MouseButton which = Qt::NoButton;
        Qt::MouseButtons held;
        if (t[2].text == "down") {
            type = QEvent::MouseButtonPress;
            which = static_cast<Qt::MouseButton>(qtButtons(button).toInt());
            held = qtButtons(button);
        } else if (t[2].text == "move") {
            type = QEvent::MouseMove;
            held = qtButtons(button);
        } else if (t[2].text == "up") {
            type = QEvent::MouseButtonRelease;
            which = static_cast<Qt::MouseButton>(qtButtons(button).toInt());
        } else {
            return fail(lineNumber, "usage: !mouse ELEMENT down|move|up BUTTON X Y");
        }
        QMouseEvent e(type, local, global, which, held, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
        return true;
    }
    return fail(lineNumber, "unknown host action " + action);
}

bool ScriptRunner::runScript(QTextStream& in) {
    bool ok = true;
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNumber;
        if (!runLine(line, lineNumber))
            ok = false;
    }
    QApplication::processEvents();
    return ok;
}

} // namespace sonkara::tools
