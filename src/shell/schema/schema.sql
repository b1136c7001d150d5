-- Project database schema. Column types keep the names of the original file
-- format so that sizes and kinds can be read back through PRAGMA table_info.
CREATE TABLE ProjectData2 (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  VarName TEXT(50) NOT NULL UNIQUE,
  VarValue TEXT(255)
);
