#pragma once
// A database handle: connection settings and the back-end they open (type 2: SQLite, the only one).
#include <memory>
#include <string>
#include <vector>

class DbBase;
class DbSqlite3;
class MDBData;
class CSQLiteWarpper;

class MDatabase {
public:
    static constexpr int kSqlite = 2;

    MDatabase();
    virtual ~MDatabase();
    MDatabase(const MDatabase&) = delete;
    MDatabase& operator=(const MDatabase&) = delete;

    // For SQLite, text2 is the file path (UTF-8); the others are kept for the back-end.
    void set_connection(int type, const std::string& text1, const std::string& text2, const std::string& text3,
                        const std::string& text4);
    // True at once with a back-end attached; false for a type other than SQLite. Otherwise the
    // back-end is attached (also when the file could not be opened) and its open() answers.
    bool open();
    // 2: "gbk", anything else "utf8"; only with a back-end attached.
    void set_charset(int code);
    // False without a back-end or when a statement fails; rows go to result (may be null).
    bool exec(const std::string& sql, MDBData* result);
    bool exec(const std::string& sql, const std::vector<std::string>& binds, MDBData* result);
    bool close();
    std::string get_error() const;

protected:
    // The SQLite store of an attached back-end; null otherwise.
    CSQLiteWarpper* store();

private:
    std::unique_ptr<DbSqlite3> m_backend;
    int m_type = 0;
    std::string m_texts[4];
};
