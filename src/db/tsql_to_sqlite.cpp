#include "db/tsql_to_sqlite.h"

#include <optional>
#include <vector>

namespace bathsrv {

namespace {

enum class TokenKind { Blank, Comment, Word, Number, Quoted, OpenParen, CloseParen, Semicolon, Other };

struct Token {
    TokenKind kind;
    qsizetype begin;
    qsizetype length;
};

bool isWordStart(QChar c)
{
    // Non-ASCII letters count: the shared database has no Chinese identifiers, but a word
    // boundary inside one must never split a token in the middle.
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#' || c.unicode() > 0x7f;
}

bool isWordPart(QChar c)
{
    return isWordStart(c) || c.isDigit() || c == u'$';
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Splits the text into tokens that cover every character exactly once, so the output can be
// rebuilt from the pieces byte for byte.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> tokens;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        const QChar c = s[i];
        TokenKind kind = TokenKind::Other;
        if (c.isSpace()) {
            while (i < n && s[i].isSpace())
                ++i;
            kind = TokenKind::Blank;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
            if (i < n)
                ++i;  // the line break belongs to the comment, so nothing can be appended into it
            kind = TokenKind::Comment;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            i += 2;
            while (i < n && !(s[i] == u'*' && i + 1 < n && s[i + 1] == u'/'))
                ++i;
            i = (i < n) ? i + 2 : n;
            kind = TokenKind::Comment;
        } else if (c == u'\'' || c == u'"') {
            // A doubled quote character inside stays part of the literal.
            ++i;
            while (i < n) {
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            kind = TokenKind::Quoted;
        } else if (c == u'[') {
            while (i < n && s[i] != u']')
                ++i;
            if (i < n)
                ++i;
            kind = TokenKind::Quoted;
        } else if (isAsciiDigit(c) || (c == u'.' && i + 1 < n && isAsciiDigit(s[i + 1]))) {
            while (i < n && (isWordPart(s[i]) || s[i] == u'.'
                             || ((s[i] == u'+' || s[i] == u'-') && (s[i - 1] == u'e' || s[i - 1] == u'E'))))
                ++i;
            kind = TokenKind::Number;
        } else if (isWordStart(c)) {
            while (i < n && isWordPart(s[i]))
                ++i;
            kind = TokenKind::Word;
        } else {
            ++i;
            if (c == u'(')
                kind = TokenKind::OpenParen;
            else if (c == u')')
                kind = TokenKind::CloseParen;
            else if (c == u';')
                kind = TokenKind::Semicolon;
        }
        tokens.push_back({kind, start, i - start});
    }
    return tokens;
}

class Rewriter {
public:
    explicit Rewriter(const QString& text) : m_text(text), m_tokens(tokenize(text)) { m_scopes.push_back({}); }

    QString run()
    {
        for (size_t i = 0; i < m_tokens.size();)
            i = step(i);
        endStatement();
        QString out;
        out.reserve(m_text.size() + 32);
        for (const QString& piece : m_pieces)
            out += piece;
        return out;
    }

private:
    // A parenthesis group, or the statement itself at the bottom of the stack. A "top N" of a
    // select becomes a limit after the last significant token of the group the select sits in.
    struct Scope {
        std::optional<QString> limit;
        qsizetype lastSignificant = -1;  // index into m_pieces
    };

    // What the statement in progress (at depth 0) has shown so far.
    struct Statement {
        QString firstWord;  // lower case; empty until something significant appeared
        QString previousWord;
        bool valuesSeen = false;
        bool insertSelectTaken = false;
    };

    QStringView textOf(const Token& t) const { return QStringView(m_text).mid(t.begin, t.length); }

    bool isWord(size_t i, QLatin1StringView word) const
    {
        return i < m_tokens.size() && m_tokens[i].kind == TokenKind::Word
            && textOf(m_tokens[i]).compare(word, Qt::CaseInsensitive) == 0;
    }

    static bool isSignificant(TokenKind k) { return k != TokenKind::Blank && k != TokenKind::Comment; }

    size_t nextSignificant(size_t i) const
    {
        while (i < m_tokens.size() && !isSignificant(m_tokens[i].kind))
            ++i;
        return i;
    }

    void emitVerbatim(size_t i) { m_pieces.push_back(textOf(m_tokens[i]).toString()); }

    void markSignificant() { m_scopes.back().lastSignificant = m_pieces.size() - 1; }

    void appendAfter(qsizetype piece, const QString& text)
    {
        if (piece >= 0)
            m_pieces[piece] += text;
        else
            m_pieces.insert(m_pieces.begin(), text);
    }

    void closeScope()
    {
        const Scope scope = m_scopes.back();
        m_scopes.pop_back();
        if (scope.limit)
            appendAfter(scope.lastSignificant, QStringLiteral(" limit ") + *scope.limit);
        // A group left open by a broken text still ends where its last token is.
        if (!m_scopes.empty() && scope.lastSignificant > m_scopes.back().lastSignificant)
            m_scopes.back().lastSignificant = scope.lastSignificant;
    }

    // Closes whatever groups a broken text left open, then places the statement's own limit.
    // Returns the piece after which a separator belongs.
    qsizetype endStatement()
    {
        while (m_scopes.size() > 1)
            closeScope();
        const qsizetype last = m_scopes.back().lastSignificant;
        closeScope();
        m_scopes.push_back({});
        m_statement = {};
        return last;
    }

    bool startsNewStatement(const QString& word) const
    {
        if (m_scopes.size() != 1 || m_statement.firstWord.isEmpty())
            return false;
        if (word != u"select" && word != u"insert" && word != u"update" && word != u"delete")
            return false;
        // Only a batch of plain data statements is split; definitions ("create view ... as
        // select", trigger bodies) carry these words inside one statement.
        const QString& first = m_statement.firstWord;
        if (first != u"select" && first != u"insert" && first != u"update" && first != u"delete")
            return false;
        const QString& prev = m_statement.previousWord;
        if (prev == u"union" || prev == u"all" || prev == u"except" || prev == u"intersect" || prev == u"do")
            return false;
        if (word == u"select" && first == u"insert" && !m_statement.valuesSeen && !m_statement.insertSelectTaken)
            return false;
        return true;
    }

    // Recognises "top N" or "top (N)" after a select (and an optional distinct or all) and
    // returns the token index after it, or 0 when there is none.
    size_t matchTop(size_t afterSelect, QString& count) const
    {
        size_t i = nextSignificant(afterSelect);
        if (isWord(i, QLatin1StringView("distinct")) || isWord(i, QLatin1StringView("all")))
            i = nextSignificant(i + 1);
        if (!isWord(i, QLatin1StringView("top")))
            return 0;
        size_t j = nextSignificant(i + 1);
        if (j < m_tokens.size() && m_tokens[j].kind == TokenKind::Number) {
            count = textOf(m_tokens[j]).toString();
            return j + 1;
        }
        if (j < m_tokens.size() && m_tokens[j].kind == TokenKind::OpenParen) {
            const size_t k = nextSignificant(j + 1);
            const size_t close = nextSignificant(k + 1);
            if (k < m_tokens.size() && m_tokens[k].kind == TokenKind::Number && close < m_tokens.size()
                && m_tokens[close].kind == TokenKind::CloseParen) {
                count = textOf(m_tokens[k]).toString();
                return close + 1;
            }
        }
        return 0;
    }

    size_t step(size_t i)
    {
        const Token& t = m_tokens[i];
        switch (t.kind) {
        case TokenKind::Blank:
        case TokenKind::Comment:
            emitVerbatim(i);
            return i + 1;
        case TokenKind::OpenParen:
            emitVerbatim(i);
            markSignificant();
            noteWord({});
            m_scopes.push_back({});
            return i + 1;
        case TokenKind::CloseParen:
            if (m_scopes.size() > 1)
                closeScope();
            emitVerbatim(i);
            markSignificant();
            noteWord({});
            return i + 1;
        case TokenKind::Semicolon:
            if (m_scopes.size() == 1) {
                endStatement();
                emitVerbatim(i);
                return i + 1;
            }
            emitVerbatim(i);
            markSignificant();
            return i + 1;
        case TokenKind::Word: return stepWord(i);
        case TokenKind::Number:
        case TokenKind::Quoted:
        case TokenKind::Other:
            emitVerbatim(i);
            markSignificant();
            noteWord({});
            return i + 1;
        }
        return i + 1;
    }

    // Remembers the statement's first word and the word before the next one at depth 0.
    void noteWord(const QString& lowerWord)
    {
        if (m_scopes.size() != 1)
            return;
        if (m_statement.firstWord.isEmpty())
            m_statement.firstWord = lowerWord.isEmpty() ? QStringLiteral("?") : lowerWord;
        m_statement.previousWord = lowerWord;
    }

    size_t stepWord(size_t i)
    {
        const QString word = textOf(m_tokens[i]).toString().toLower();

        if (startsNewStatement(word))
            appendAfter(endStatement(), QStringLiteral(";"));

        const bool statementStart = m_scopes.size() == 1 && m_statement.firstWord.isEmpty();
        if (m_scopes.size() == 1 && m_statement.firstWord == u"insert") {
            if (word == u"values")
                m_statement.valuesSeen = true;
            else if (word == u"select")
                m_statement.insertSelectTaken = true;
        }

        if (word == u"isnull") {
            const size_t next = nextSignificant(i + 1);
            if (next < m_tokens.size() && m_tokens[next].kind == TokenKind::OpenParen) {
                m_pieces.push_back(QStringLiteral("ifnull"));
                markSignificant();
                noteWord(word);
                return i + 1;
            }
        }

        // The row count of the statement before, which SQLite calls changes().
        if (word == u"@@rowcount") {
            m_pieces.push_back(QStringLiteral("changes()"));
            markSignificant();
            noteWord(word);
            return i + 1;
        }

        // The embedded database keeps the procedures it knows in a table of that name; SQLite
        // would read "dbo." as the name of an attached database.
        if (word == u"dbo" && !(i > 0 && textOf(m_tokens[i - 1]) == u".") && i + 2 < m_tokens.size() && m_tokens[i + 1].kind == TokenKind::Other
            && textOf(m_tokens[i + 1]) == u"." && isWord(i + 2, QLatin1StringView("sysobjects"))) {
            emitVerbatim(i + 2);
            markSignificant();
            noteWord(QStringLiteral("sysobjects"));
            return i + 3;
        }

        emitVerbatim(i);
        markSignificant();
        noteWord(word);

        if (word == u"delete" && statementStart) {
            const size_t target = nextSignificant(i + 1);
            if (target < m_tokens.size() && !isWord(target, QLatin1StringView("from"))
                && (m_tokens[target].kind == TokenKind::Word || m_tokens[target].kind == TokenKind::Quoted)) {
                // Blanks between the two words stay as written; "from " goes right before the table.
                for (size_t k = i + 1; k < target; ++k)
                    emitVerbatim(k);
                m_pieces.push_back(QStringLiteral("from "));
                return target;
            }
        }

        if (word == u"select") {
            QString count;
            if (const size_t after = matchTop(i + 1, count)) {
                // Keep "distinct"/"all" and what surrounds it; drop the blank before "top"
                // and the clause itself.
                size_t k = i + 1;
                size_t topAt = nextSignificant(k);
                if (!isWord(topAt, QLatin1StringView("top"))) {
                    for (; k <= topAt; ++k)
                        emitVerbatim(k);
                    markSignificant();
                    topAt = nextSignificant(k);
                }
                for (; k < topAt; ++k) {
                    if (m_tokens[k].kind == TokenKind::Comment)
                        emitVerbatim(k);
                }
                if (after < m_tokens.size() && m_tokens[after].kind != TokenKind::Blank)
                    m_pieces.push_back(QStringLiteral(" "));
                if (!m_scopes.back().limit)
                    m_scopes.back().limit = count;
                return after;
            }
        }
        return i + 1;
    }

    const QString& m_text;
    std::vector<Token> m_tokens;
    std::vector<QString> m_pieces;
    std::vector<Scope> m_scopes;
    Statement m_statement;
};

}  // namespace

QString toSqliteDialect(const QString& tsql)
{
    return Rewriter(tsql).run();
}

}  // namespace bathsrv
