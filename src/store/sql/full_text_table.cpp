/*
 * Builds the SQL for a full-text index over another table and runs it in order: the virtual table,
 * its three triggers, then the rebuild. The triggers are put together from two shared statements,
 * one that indexes the new row and one that removes the old row's entry.
 */
#include "store/sql/full_text_table.h"

#include "store/sql/sql_connection.h"

namespace tolvex {

namespace {

// Puts a comma before every name, so the result can directly follow a first item such as the row
// id. Columns a and b with prefix "new." give: , new."a", new."b".
std::string joined(const std::vector<std::string>& columns, const std::string& prefix) {
    std::string result;
    for (const std::string& column : columns)
        result += ", " + prefix + SQLConnection::quoted(column);
    return result;
}

} // namespace

void FullTextTable::create(SQLConnection& connection) const {
    const std::string table = SQLConnection::quoted(name);
    const std::string content = SQLConnection::quoted(contentTable);
    const std::string rowID = SQLConnection::quoted(contentRowID);
    std::string columnList;
    for (const std::string& column : columns)
        columnList += SQLConnection::quoted(column) + ", ";

    connection.executeScript("CREATE VIRTUAL TABLE " + table + " USING fts5(" + columnList +
                             "content=" + SQLConnection::quoted(contentTable) + ", content_rowid=" + rowID +
                             ", tokenize='unicode61')");

    const std::string insertNew = "    INSERT INTO " + table + "(\"rowid\"" + joined(columns, "") +
                                  ")\n    VALUES (new." + rowID + joined(columns, "new.") + ");\n";
    // The index keeps no copy of the text, so FTS5's 'delete' command has to be handed the same
    // values that were indexed; other values would leave stale terms behind.
    const std::string deleteOld = "    INSERT INTO " + table + "(" + table + ", \"rowid\"" +
                                  joined(columns, "") + ")\n    VALUES('delete', old." + rowID +
                                  joined(columns, "old.") + ");\n";
    connection.executeScript("CREATE TRIGGER " + SQLConnection::quoted("__" + name + "_ai") +
                             " AFTER INSERT ON " + content + "\nBEGIN\n" + insertNew + "END");
    connection.executeScript("CREATE TRIGGER " + SQLConnection::quoted("__" + name + "_ad") +
                             " AFTER DELETE ON " + content + "\nBEGIN\n" + deleteOld + "END");
    // The old entry goes before the new one is added, since both usually have the same row id.
    connection.executeScript("CREATE TRIGGER " + SQLConnection::quoted("__" + name + "_au") +
                             " AFTER UPDATE ON " + content + "\nBEGIN\n" + deleteOld + insertNew + "END");
    connection.executeScript("INSERT INTO " + table + "(" + table + ") VALUES('rebuild')");
}

} // namespace tolvex
