#include "db/sqlite/tsql_to_sqlite.h"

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
    tokens.reserve(size_t(s.size() / 4 + 4));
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

// The words the rewriter acts on. Every other word is Other: the rules only ever compare with
// these, so a word is classified once instead of being lower-cased into a new string.
enum class Keyword {
    None,  // nothing significant yet (statement state) or not a word (previous word)
    Other,
    Select,
    Insert,
    Update,
    Delete,
    Union,
    All,
    Except,
    Intersect,
    Do,
    Values,
    Isnull,
    Dbo,
    From,
    Distinct,
    Top,
    Sysobjects,
    Rowcount,  // @@rowcount
};

// Only ASCII words can be keywords: no other letter lower-cases to an ASCII letter of one.
Keyword classify(QStringView word)
{
    for (QChar c : word) {
        if (c.unicode() > 0x7f)
            return Keyword::Other;
    }
    struct Entry {
        QLatin1StringView text;
        Keyword keyword;
    };
    static constexpr Entry kWords[] = {
        {QLatin1StringView("select"), Keyword::Select},       {QLatin1StringView("insert"), Keyword::Insert},
        {QLatin1StringView("update"), Keyword::Update},       {QLatin1StringView("delete"), Keyword::Delete},
        {QLatin1StringView("union"), Keyword::Union},         {QLatin1StringView("all"), Keyword::All},
        {QLatin1StringView("except"), Keyword::Except},       {QLatin1StringView("intersect"), Keyword::Intersect},
        {QLatin1StringView("do"), Keyword::Do},               {QLatin1StringView("values"), Keyword::Values},
        {QLatin1StringView("isnull"), Keyword::Isnull},       {QLatin1StringView("dbo"), Keyword::Dbo},
        {QLatin1StringView("from"), Keyword::From},           {QLatin1StringView("distinct"), Keyword::Distinct},
        {QLatin1StringView("top"), Keyword::Top},             {QLatin1StringView("sysobjects"), Keyword::Sysobjects},
        {QLatin1StringView("@@rowcount"), Keyword::Rowcount},
    };
    for (const Entry& e : kWords) {
        if (e.text.size() == word.size() && word.compare(e.text, Qt::CaseInsensitive) == 0)
            return e.keyword;
    }
    return Keyword::Other;
}

bool isDataStatement(Keyword k)
{
    return k == Keyword::Select || k == Keyword::Insert || k == Keyword::Update || k == Keyword::Delete;
}

class Rewriter {
public:
    explicit Rewriter(const QString& text) : m_text(text), m_tokens(tokenize(text))
    {
        m_pieces.reserve(m_tokens.size() + 8);
        m_scopes.push_back({});
    }

    QString run()
    {
        for (size_t i = 0; i < m_tokens.size();)
            i = step(i);
        endStatement();
        qsizetype size = m_prefix.size();
        for (const Piece& piece : m_pieces)
            size += piece.text.size() + piece.suffix.size();
        QString out;
        out.reserve(size);
        out += m_prefix;
        for (const Piece& piece : m_pieces) {
            out += piece.text;
            out += piece.suffix;
        }
        return out;
    }

private:
    // A stretch of the output: a view into the input or onto a fixed text, and what was
    // appended after it later (a limit, a separator).
    struct Piece {
        QStringView text;
        QString suffix;
    };

    // A parenthesis group, or the statement itself at the bottom of the stack. A "top N" of a
    // select becomes a limit after the last significant token of the group the select sits in.
    struct Scope {
        QStringView limit;  // empty: none
        qsizetype lastSignificant = -1;  // index into m_pieces
    };

    // What the statement in progress (at depth 0) has shown so far.
    struct Statement {
        Keyword firstWord = Keyword::None;  // None until something significant appeared
        Keyword previousWord = Keyword::None;
        bool valuesSeen = false;
        bool insertSelectTaken = false;
    };

    QStringView textOf(const Token& t) const { return QStringView(m_text).mid(t.begin, t.length); }

    bool isWord(size_t i, QLatin1StringView word) const
    {
        return i < m_tokens.size() && m_tokens[i].kind == TokenKind::Word && m_tokens[i].length == word.size()
            && textOf(m_tokens[i]).compare(word, Qt::CaseInsensitive) == 0;
    }

    static bool isSignificant(TokenKind k) { return k != TokenKind::Blank && k != TokenKind::Comment; }

    size_t nextSignificant(size_t i) const
    {
        while (i < m_tokens.size() && !isSignificant(m_tokens[i].kind))
            ++i;
        return i;
    }

    void emitVerbatim(size_t i) { m_pieces.push_back({textOf(m_tokens[i]), {}}); }
    void emitFixed(QStringView text) { m_pieces.push_back({text, {}}); }

    void markSignificant() { m_scopes.back().lastSignificant = qsizetype(m_pieces.size()) - 1; }

    void appendAfter(qsizetype piece, QStringView text)
    {
        if (piece >= 0)
            m_pieces[size_t(piece)].suffix += text;
        else
            m_prefix.prepend(text);
    }

    void closeScope()
    {
        const Scope scope = m_scopes.back();
        m_scopes.pop_back();
        if (!scope.limit.isEmpty()) {
            appendAfter(scope.lastSignificant, u" limit ");
            appendAfter(scope.lastSignificant, scope.limit);
        }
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

    bool startsNewStatement(Keyword word) const
    {
        if (m_scopes.size() != 1 || m_statement.firstWord == Keyword::None)
            return false;
        if (!isDataStatement(word))
            return false;
        // Only a batch of plain data statements is split; definitions ("create view ... as
        // select", trigger bodies) carry these words inside one statement.
        const Keyword first = m_statement.firstWord;
        if (!isDataStatement(first))
            return false;
        const Keyword prev = m_statement.previousWord;
        if (prev == Keyword::Union || prev == Keyword::All || prev == Keyword::Except || prev == Keyword::Intersect
            || prev == Keyword::Do)
            return false;
        if (word == Keyword::Select && first == Keyword::Insert && !m_statement.valuesSeen
            && !m_statement.insertSelectTaken)
            return false;
        return true;
    }

    // Recognises "top N" or "top (N)" after a select (and an optional distinct or all) and
    // returns the token index after it, or 0 when there is none.
    size_t matchTop(size_t afterSelect, QStringView& count) const
    {
        size_t i = nextSignificant(afterSelect);
        if (isWord(i, QLatin1StringView("distinct")) || isWord(i, QLatin1StringView("all")))
            i = nextSignificant(i + 1);
        if (!isWord(i, QLatin1StringView("top")))
            return 0;
        size_t j = nextSignificant(i + 1);
        if (j < m_tokens.size() && m_tokens[j].kind == TokenKind::Number) {
            count = textOf(m_tokens[j]);
            return j + 1;
        }
        if (j < m_tokens.size() && m_tokens[j].kind == TokenKind::OpenParen) {
            const size_t k = nextSignificant(j + 1);
            const size_t close = nextSignificant(k + 1);
            if (k < m_tokens.size() && m_tokens[k].kind == TokenKind::Number && close < m_tokens.size()
                && m_tokens[close].kind == TokenKind::CloseParen) {
                count = textOf(m_tokens[k]);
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
            noteWord(Keyword::None);
            m_scopes.push_back({});
            return i + 1;
        case TokenKind::CloseParen:
            if (m_scopes.size() > 1)
                closeScope();
            emitVerbatim(i);
            markSignificant();
            noteWord(Keyword::None);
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
            noteWord(Keyword::None);
            return i + 1;
        }
        return i + 1;
    }

    // Remembers the statement's first word and the word before the next one at depth 0; a
    // token that is no word counts as a first "word" that matches no keyword.
    void noteWord(Keyword word)
    {
        if (m_scopes.size() != 1)
            return;
        if (m_statement.firstWord == Keyword::None)
            m_statement.firstWord = word == Keyword::None ? Keyword::Other : word;
        m_statement.previousWord = word;
    }

    size_t stepWord(size_t i)
    {
        const Keyword word = classify(textOf(m_tokens[i]));

        if (startsNewStatement(word))
            appendAfter(endStatement(), u";");

        const bool statementStart = m_scopes.size() == 1 && m_statement.firstWord == Keyword::None;
        if (m_scopes.size() == 1 && m_statement.firstWord == Keyword::Insert) {
            if (word == Keyword::Values)
                m_statement.valuesSeen = true;
            else if (word == Keyword::Select)
                m_statement.insertSelectTaken = true;
        }

        if (word == Keyword::Isnull) {
            const size_t next = nextSignificant(i + 1);
            if (next < m_tokens.size() && m_tokens[next].kind == TokenKind::OpenParen) {
                emitFixed(u"ifnull");
                markSignificant();
                noteWord(word);
                return i + 1;
            }
        }

        // The row count of the statement before, which SQLite calls changes().
        if (word == Keyword::Rowcount) {
            emitFixed(u"changes()");
            markSignificant();
            noteWord(word);
            return i + 1;
        }

        // The embedded database keeps the procedures it knows in a table of that name; SQLite
        // would read "dbo." as the name of an attached database.
        if (word == Keyword::Dbo && !(i > 0 && textOf(m_tokens[i - 1]) == u".") && i + 2 < m_tokens.size()
            && m_tokens[i + 1].kind == TokenKind::Other && textOf(m_tokens[i + 1]) == u"."
            && isWord(i + 2, QLatin1StringView("sysobjects"))) {
            emitVerbatim(i + 2);
            markSignificant();
            noteWord(Keyword::Sysobjects);
            return i + 3;
        }

        emitVerbatim(i);
        markSignificant();
        noteWord(word);

        if (word == Keyword::Delete && statementStart) {
            const size_t target = nextSignificant(i + 1);
            if (target < m_tokens.size() && !isWord(target, QLatin1StringView("from"))
                && (m_tokens[target].kind == TokenKind::Word || m_tokens[target].kind == TokenKind::Quoted)) {
                // Blanks between the two words stay as written; "from " goes right before the table.
                for (size_t k = i + 1; k < target; ++k)
                    emitVerbatim(k);
                emitFixed(u"from ");
                return target;
            }
        }

        if (word == Keyword::Select) {
            QStringView count;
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
                    emitFixed(u" ");
                if (m_scopes.back().limit.isEmpty())
                    m_scopes.back().limit = count;
                return after;
            }
        }
        return i + 1;
    }

    const QString& m_text;
    std::vector<Token> m_tokens;
    QString m_prefix;  // text that goes before the first piece
    std::vector<Piece> m_pieces;
    std::vector<Scope> m_scopes;
    Statement m_statement;
};

// True when the text cannot need a rewrite: none of the words a rule starts from appears in it,
// not even inside a literal or another word, and at most one word can begin a data statement,
// so no batch is to be split. Most of the billing engine's statements pass this test and go
// through unchanged without being taken apart.
bool needsNoRewrite(QStringView text)
{
    static constexpr QLatin1StringView kRuleWords[] = {
        QLatin1StringView("top"), QLatin1StringView("isnull"), QLatin1StringView("delete"),
        QLatin1StringView("dbo"), QLatin1StringView("@@rowcount")};
    static constexpr QLatin1StringView kStatementWords[] = {
        QLatin1StringView("select"), QLatin1StringView("insert"), QLatin1StringView("update")};
    int statementWords = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode() | 0x20;  // ASCII letters to lower case
        if (c != u't' && c != u'i' && c != u'd' && c != u's' && c != u'u' && text[i] != u'@')
            continue;
        const QStringView rest = text.sliced(i);
        for (QLatin1StringView word : kRuleWords) {
            if (rest.startsWith(word, Qt::CaseInsensitive))
                return false;
        }
        for (QLatin1StringView word : kStatementWords) {
            if (rest.startsWith(word, Qt::CaseInsensitive) && ++statementWords > 1)
                return false;
        }
    }
    return true;
}

}  // namespace

QString toSqliteDialect(const QString& tsql)
{
    if (needsNoRewrite(tsql))
        return tsql;
    return Rewriter(tsql).run();
}

}  // namespace bathsrv
