#pragma once
// Small helpers shared by the build tools: a raw SQLite handle configured as
// every connection of the program, statements, and the write to a temporary
// name that replaces the target only when everything succeeded.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "shell/Database.h"

namespace tool {

inline void check(sqlite3* db, int rc, const std::string& what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("не удалось прочитать файл " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void exec(sqlite3* db, const std::string& sql, const std::string& what)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = what + ": " + (err ? err : "?");
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

// The text without a leading UTF-8 byte order mark.
inline std::string withoutBom(const std::string& text)
{
    return text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
}

// The offset of the first byte that does not belong to well-formed UTF-8
// (overlong forms and surrogates included), or npos.
inline size_t invalidUtf8Offset(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int follow = 0;
        unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
            follow = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else
            return i;
        for (int k = 1; k <= follow; ++k) {
            if (i + k >= n)
                return i;
            const unsigned char b = p[i + k];
            if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
                return i;
        }
        i += follow + 1;
    }
    return std::string::npos;
}

// Refuses text that is not UTF-8, naming the file and the line.
inline void requireUtf8(const std::string& text, const std::string& file)
{
    const size_t bad = invalidUtf8Offset(text);
    if (bad == std::string::npos)
        return;
    const long line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(bad), '\n');
    throw std::runtime_error(file + ":" + std::to_string(line)
                             + ": текст не в кодировке UTF-8 (сохраните файл в UTF-8)");
}

// A name quoted for an SQL statement: "name", with inner quotes doubled.
inline std::string quoteIdentifier(const std::string& name)
{
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// Splits one CSV line (comma separated, double quotes around fields that
// hold commas or quotes, a quote inside doubled). A quote left open is an
// error named with `where`.
inline std::vector<std::string> splitCsv(const std::string& line, const std::string& where = {})
{
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cur += '"';
                ++i;
            } else if (c == '"')
                quoted = false;
            else
                cur += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    if (quoted)
        throw std::runtime_error(where + "кавычка не закрыта: " + line);
    out.push_back(cur);
    return out;
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db)
    {
        check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr), "prepare " + sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bindText(int i, const std::string& v)
    {
        if (v.empty())
            sqlite3_bind_null(stmt_, i);
        else
            sqlite3_bind_text(stmt_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bindDouble(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    void bindInt(int i, long long v) { sqlite3_bind_int64(stmt_, i, v); }
    void run()
    {
        check(db_, sqlite3_step(stmt_), "step");
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    sqlite3_stmt* get() { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Opens a fresh database at a temporary name beside the target.
class NewDatabase {
public:
    explicit NewDatabase(std::filesystem::path target) : target_(std::move(target))
    {
        temp_ = target_;
        temp_ += ".tmp";
        std::filesystem::remove(temp_);
        if (sqlite3_open(temp_.string().c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("не удалось создать файл " + temp_.string());
        ConfigureSqliteHandle(db_);
        // A template is copied by users: keep it a single file.
        exec(db_, "PRAGMA journal_mode = DELETE", "journal mode");
    }
    ~NewDatabase()
    {
        if (db_)
            sqlite3_close(db_);
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
    sqlite3* handle() { return db_; }
    // Every statement of the handle must be finalized: a handle with one left
    // would stay open (and its memory held) after the rename.
    void commitFile()
    {
        exec(db_, "VACUUM", "vacuum");
        if (sqlite3_close(db_) != SQLITE_OK)
            throw std::runtime_error("cannot close " + temp_.string() + ": " + sqlite3_errmsg(db_));
        db_ = nullptr;
        std::filesystem::rename(temp_, target_);
    }

private:
    std::filesystem::path target_, temp_;
    sqlite3* db_ = nullptr;
};

} // namespace tool
