-- Project database schema (the template project Kadastr.mdb is built from
-- this script and reference.sql by tools/make_template).
--
-- Column types. Every declared type starts with a word that names the
-- column's kind (table below), so that a program can tell kinds and text
-- sizes from PRAGMA table_info; where that name alone would give SQLite's
-- NUMERIC affinity, a second word fixes the affinity:
--
--   declared type      kind                       affinity
--   INTEGER            Long (32-bit)              INTEGER
--   SMALLINT           Integer (16-bit)           INTEGER
--   TINYINT            Byte                       INTEGER
--   REAL               Double                     REAL
--   CURRENCY REAL      Currency (money, 4 places) REAL
--   TEXT(n)            Text of at most n chars    TEXT
--   MEMO TEXT          Memo                       TEXT
--   BOOLEAN INTEGER    Yes/No, stored 0 or 1      INTEGER
--   DATETIME TEXT      Date/Time, ISO-8601 text "YYYY-MM-DD HH:MM:SS"
--                                                 TEXT
--   OLEOBJECT BLOB     OLE Object (raw bytes)     BLOB
--
-- Money and areas are REAL, never NUMERIC. AutoNumber keys are
-- INTEGER PRIMARY KEY AUTOINCREMENT: identifiers are never reused (factor
-- identifiers name columns and are stored inside saved models).
--
-- Relations are foreign keys (every connection runs with foreign_keys ON):
--   * a parcel's row of its kind table (Type1..Type7) goes with the parcel;
--   * a land-use unit takes its soil varieties and its kind-1 rows with it;
--   * a group takes its ranges and its reference parcel/model row with it,
--     a factor its qualitative values and ranges;
--   * prices of a subzone go with the subzone;
--   * a soil of the regional register, a subzone or a cost set that soil
--     varieties still use cannot be deleted (the deletion is refused).
-- The soil classifiers and normative tables may be empty in a project, so
-- the codes of RegPochvy are not bound to them by foreign keys.
--
-- A column that holds another table's key without a foreign key ends its
-- line with the comment "-> Table (Column)", one such column a line. The
-- conversion of an older project keeps these links as it keeps the foreign
-- keys (a replaced key is followed by the values that refer to it), and the
-- program's joins relate no other pairs of columns.
--
-- "Stored order" of the normative tables read by position is rowid order.
-- Reserved words used as column names are always quoted.

PRAGMA foreign_keys = ON;

------------------------------------------------------------------------------
-- Parcels, kinds of calculation and project tables
------------------------------------------------------------------------------

CREATE TABLE Segments (
  ID          INTEGER PRIMARY KEY AUTOINCREMENT,
  NameVRI     TEXT(255),
  CodeCalcVRI TEXT(10),
  CodeVRI     TEXT(10),
  SegmentNo   INTEGER
);

CREATE TABLE Parcels (
  ID                INTEGER PRIMARY KEY AUTOINCREMENT,
  CadastralNo       TEXT(40),
  CadastralNo2      TEXT(40) NOT NULL,
  CadastralBlock    TEXT(40),
  SegmentID         INTEGER REFERENCES Segments (ID) ON DELETE SET NULL,
  Category          SMALLINT,
  "Name"            TEXT(255),
  Utilization       TEXT(14),
  RazrIsp           TEXT(255),
  RazrIspDoc        TEXT(255),
  "Right"           TEXT(255),
  DateRecord        DATETIME TEXT,
  Elaboration       TEXT(255),
  Area              REAL NOT NULL,
  InnerArea         REAL,
  KLADR             TEXT(20) NOT NULL,
  CurCost           REAL,
  SCCost            REAL,
  Cost              REAL,
  CalcNo            INTEGER,
  Address           TEXT(255),
  Other             TEXT(255),
  InnerCadastralNos MEMO TEXT,
  InnerNames        MEMO TEXT,
  InnerDests        MEMO TEXT,
  Servitut          REAL,
  ServitutPercent   REAL,
  ServitutNote      TEXT(255),
  NameSOD           TEXT(100),
  Encumbrances      TEXT(255),
  AvSCCost          REAL
);
-- The normalised cadastral number identifies a parcel: the imports locate
-- parcels by it and refuse a second parcel with the same number.
CREATE UNIQUE INDEX Parcels_CadastralNo ON Parcels (CadastralNo);
CREATE INDEX Parcels_KLADR ON Parcels (KLADR);
CREATE INDEX Parcels_CalcNo ON Parcels (CalcNo);
CREATE INDEX Parcels_SegmentID ON Parcels (SegmentID);

-- Land-use units (needed here: Type1 refers to them).
CREATE TABLE Zors (
  ID      INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name"  TEXT(255),
  KLADR   TEXT(20),
  CalcCor TEXT(40)
);
-- Name and KLADR together are the natural key of a unit (not enforced: a
-- unit is added with an empty name that the user then types).
CREATE INDEX Zors_KLADR ON Zors (KLADR, "Name");

CREATE TABLE Type1 (
  ParcelID INTEGER PRIMARY KEY REFERENCES Parcels (ID) ON DELETE CASCADE,
  ZorID    INTEGER REFERENCES Zors (ID) ON DELETE CASCADE,
  SCCost   REAL
);
CREATE INDEX Type1_ZorID ON Type1 (ZorID);

CREATE TABLE Type2 (
  ParcelID       INTEGER PRIMARY KEY REFERENCES Parcels (ID) ON DELETE CASCADE,
  DocNo          TEXT(50),
  DocDate        DATETIME TEXT,
  AppraisersFIO  TEXT(255),
  AppraisersAddr TEXT(255),
  "File"         TEXT(255),
  FileName       TEXT(255)
);

-- Kind 3 holds only the factor columns added at run time (FF<id>, FI<id>,
-- VID<id>).
CREATE TABLE Type3 (
  ParcelID INTEGER PRIMARY KEY REFERENCES Parcels (ID) ON DELETE CASCADE
);

CREATE TABLE Type4 (
  ParcelID       INTEGER PRIMARY KEY REFERENCES Parcels (ID) ON DELETE CASCADE,
  DocNo          TEXT(50),
  DocDate        DATETIME TEXT,
  AppraisersFIO  TEXT(255),
  AppraisersAddr TEXT(255),
  "File"         TEXT(255),
  FileName       TEXT(255),
  Note           TEXT(100)
);

CREATE TABLE Type5 (
  ParcelID           INTEGER PRIMARY KEY REFERENCES Parcels (ID) ON DELETE CASCADE,
  CalcNote           TEXT(255),
  BorderCadastralsNo MEMO TEXT,
  BorderPerimetrs    MEMO TEXT,
  BorderSCCosts      MEMO TEXT
);

CREATE TABLE Type6 (
  ParcelID INTEGER PRIMARY KEY REFERENCES Parcels (ID) ON DELETE CASCADE
);

CREATE TABLE Type7 (
  ParcelID     INTEGER PRIMARY KEY REFERENCES Parcels (ID) ON DELETE CASCADE,
  "Index"      REAL,
  IndexPercent REAL
);

CREATE TABLE MejCosts (
  ID     INTEGER PRIMARY KEY AUTOINCREMENT,
  Ot     REAL,
  "Do"   REAL,
  Cost   REAL,
  PerGa  BOOLEAN INTEGER
);

CREATE TABLE CadastrToKLADR (
  CADASTR TEXT(3) NOT NULL PRIMARY KEY,
  KLADR   TEXT(255)
);

CREATE TABLE ProjectData2 (
  VarName  TEXT(255) NOT NULL PRIMARY KEY,
  VarValue TEXT(255)
);

-- The list of a conversion of an older project (the values it replaced),
-- written in the conversion's transaction and kept until its file beside
-- the project has been written; a list left here is placed at the next open.
CREATE TABLE ConversionProtocol (
  ID   INTEGER PRIMARY KEY,
  Line MEMO TEXT NOT NULL
);

CREATE TABLE FdFields (
  "Field" TEXT(255) NOT NULL PRIMARY KEY,
  "Value" TEXT(255)
);

-- Change history.
CREATE TABLE Objects (
  ID       INTEGER PRIMARY KEY AUTOINCREMENT,
  ProgName TEXT(60) NOT NULL UNIQUE,
  ObjName  TEXT(100)
);

CREATE TABLE Operations (
  ID       INTEGER PRIMARY KEY AUTOINCREMENT,
  ProgName TEXT(30) NOT NULL UNIQUE,
  OpName   TEXT(60)
);

CREATE TABLE Logs (
  ID          INTEGER PRIMARY KEY AUTOINCREMENT,
  Comp        TEXT(30),
  CompUser    TEXT(30),
  BaseUser    TEXT(30),
  StartTime   DATETIME TEXT,
  EndTime     DATETIME TEXT,
  "Count"     INTEGER,
  ObjectID    INTEGER REFERENCES Objects (ID),
  OperationID INTEGER REFERENCES Operations (ID)
);

------------------------------------------------------------------------------
-- Soil-based valuation (kind 1)
------------------------------------------------------------------------------

-- Classifiers: the ID is the code stored in RegPochvy.
CREATE TABLE Pochvy (
  ID     SMALLINT NOT NULL PRIMARY KEY,
  "Name" TEXT(100)
);

CREATE TABLE Litology (
  ID       SMALLINT NOT NULL PRIMARY KEY,
  Stroenie TEXT(255)
);

CREATE TABLE PriznakiPrigodn (
  ID      SMALLINT NOT NULL PRIMARY KEY,
  Priznak TEXT(70)
);

CREATE TABLE PriznakiDop (
  ID      SMALLINT NOT NULL PRIMARY KEY,
  Priznak TEXT(100)
);

CREATE TABLE PriznakiMeliorat (
  ID      SMALLINT NOT NULL PRIMARY KEY,
  Priznak TEXT(30)
);

CREATE TABLE RegPochvy (
  ID               INTEGER PRIMARY KEY AUTOINCREMENT,
  Code             TEXT(32),
  Description      TEXT(255),
  PochvaID         SMALLINT NOT NULL, -- -> Pochvy (ID)
  LitologyID       SMALLINT NOT NULL, -- -> Litology (ID)
  PriznakPrigodnID SMALLINT NOT NULL, -- -> PriznakiPrigodn (ID)
  PriznID1         SMALLINT, -- -> PriznakiDop (ID)
  PriznID2         SMALLINT, -- -> PriznakiDop (ID)
  PriznID3         SMALLINT, -- -> PriznakiDop (ID)
  PriznID4         SMALLINT, -- -> PriznakiDop (ID)
  PriznID5         SMALLINT, -- -> PriznakiDop (ID)
  PriznID6         SMALLINT, -- -> PriznakiDop (ID)
  PercentG         REAL,
  HeightG          SMALLINT,
  PercentGl        SMALLINT,
  ZI               CURRENCY REAL,
  ZO               CURRENCY REAL
);
CREATE UNIQUE INDEX RegPochvy_Code ON RegPochvy (Code);

CREATE TABLE Zatraty (
  ID     INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" TEXT(100),
  ZV1  CURRENCY REAL, ZV2  CURRENCY REAL, ZV3  CURRENCY REAL, ZV4  CURRENCY REAL,
  ZV5  CURRENCY REAL, ZV6  CURRENCY REAL, ZV7  CURRENCY REAL, ZV8  CURRENCY REAL,
  ZV9  CURRENCY REAL, ZV10 CURRENCY REAL, ZV11 CURRENCY REAL, ZV12 CURRENCY REAL,
  ZV13 CURRENCY REAL, ZV14 CURRENCY REAL, ZV15 CURRENCY REAL, ZV16 CURRENCY REAL,
  ZU1  CURRENCY REAL, ZU2  CURRENCY REAL, ZU3  CURRENCY REAL, ZU4  CURRENCY REAL,
  ZU5  CURRENCY REAL, ZU6  CURRENCY REAL, ZU7  CURRENCY REAL, ZU8  CURRENCY REAL,
  ZU9  CURRENCY REAL, ZU10 CURRENCY REAL, ZU11 CURRENCY REAL, ZU12 CURRENCY REAL,
  ZU13 CURRENCY REAL, ZU14 CURRENCY REAL, ZU15 CURRENCY REAL, ZU16 CURRENCY REAL
);

CREATE TABLE Vegetables (
  ID     SMALLINT NOT NULL PRIMARY KEY,
  "Name" TEXT(50),
  G8     REAL,
  G9     REAL,
  G10    REAL,
  G11    REAL,
  G17    REAL,
  G20    REAL,
  G22    REAL,
  G25    REAL,
  G31    REAL
);

CREATE TABLE AgroZones (
  "No"   SMALLINT NOT NULL PRIMARY KEY,
  AP     REAL,
  G1T    REAL,
  MGP    REAL,
  Cena1T CURRENCY REAL,
  VK5  REAL, VK6  REAL, VK7  REAL, VK8  REAL, VK9  REAL,
  VK10 REAL, VK11 REAL, VK12 REAL, VK13 REAL,
  VP1  REAL, VP2  REAL, VP3  REAL, VP4  REAL, VP5  REAL, VP6  REAL, VP7  REAL,
  VP8  REAL, VP9  REAL, VP10 REAL, VP11 REAL, VP12 REAL, VP13 REAL, VP14 REAL
);

-- Soil varieties of a land-use unit; rows are addressed by the three key
-- columns, so the triple is unique (its index also serves lookups by ZorID).
CREATE TABLE ZorPochvy (
  ZorID       INTEGER NOT NULL REFERENCES Zors (ID) ON DELETE CASCADE,
  RegPochvaID INTEGER NOT NULL REFERENCES RegPochvy (ID),
  AgroZoneNo  TINYINT NOT NULL REFERENCES AgroZones ("No"),
  Area        REAL,
  ZatratyID   INTEGER REFERENCES Zatraty (ID),
  ZOR         TINYINT,
  CalcPrigodn SMALLINT,
  SCCost      CURRENCY REAL,
  VP1  REAL, VP2  REAL, VP3  REAL, VP4  REAL, VP5  REAL, VP6  REAL, VP7  REAL,
  VP8  REAL, VP9  REAL, VP10 REAL, VP11 REAL, VP12 REAL, VP13 REAL, VP14 REAL,
  VY1  TINYINT, VY2  TINYINT, VY3  TINYINT, VY4  TINYINT, VY5  TINYINT,
  VY6  TINYINT, VY7  TINYINT, VY8  TINYINT, VY9  TINYINT, VY10 TINYINT,
  VY11 TINYINT, VY12 TINYINT, VY13 TINYINT, VY14 TINYINT, VY15 TINYINT,
  VY16 TINYINT, VY17 TINYINT, VY18 TINYINT, VY19 TINYINT, VY20 TINYINT
);
CREATE UNIQUE INDEX ZorPochvy_Key ON ZorPochvy (ZorID, RegPochvaID, AgroZoneNo);
CREATE INDEX ZorPochvy_RegPochvaID ON ZorPochvy (RegPochvaID);
CREATE INDEX ZorPochvy_AgroZoneNo ON ZorPochvy (AgroZoneNo);
CREATE INDEX ZorPochvy_ZatratyID ON ZorPochvy (ZatratyID);

CREATE TABLE VegetableCosts (
  AgroZoneNo  SMALLINT NOT NULL REFERENCES AgroZones ("No") ON DELETE CASCADE,
  VegetableID SMALLINT NOT NULL REFERENCES Vegetables (ID),
  CenaV       CURRENCY REAL,
  SourceV     TEXT(100),
  CenaS       CURRENCY REAL,
  SourceS     TEXT(100),
  PRIMARY KEY (AgroZoneNo, VegetableID)
);

CREATE TABLE PriceCosts (
  ID          INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name"      TEXT(100),
  Measurement TEXT(10),
  Cena        CURRENCY REAL,
  "Source"    TEXT(100)
);

-- Tables of the cost import.
CREATE TABLE RegZatraty (
  ID   INTEGER PRIMARY KEY AUTOINCREMENT,
  ZV1  CURRENCY REAL, ZV2  CURRENCY REAL, ZV3  CURRENCY REAL, ZV4  CURRENCY REAL,
  ZV5  CURRENCY REAL, ZV6  CURRENCY REAL, ZV7  CURRENCY REAL, ZV8  CURRENCY REAL,
  ZV9  CURRENCY REAL, ZV10 CURRENCY REAL, ZV11 CURRENCY REAL, ZV12 CURRENCY REAL,
  ZV13 CURRENCY REAL, ZV14 CURRENCY REAL, ZV15 CURRENCY REAL, ZV16 CURRENCY REAL,
  ZU1  CURRENCY REAL, ZU2  CURRENCY REAL, ZU3  CURRENCY REAL, ZU4  CURRENCY REAL,
  ZU5  CURRENCY REAL, ZU6  CURRENCY REAL, ZU7  CURRENCY REAL, ZU8  CURRENCY REAL,
  ZU9  CURRENCY REAL, ZU10 CURRENCY REAL, ZU11 CURRENCY REAL, ZU12 CURRENCY REAL,
  ZU13 CURRENCY REAL, ZU14 CURRENCY REAL, ZU15 CURRENCY REAL, ZU16 CURRENCY REAL,
  ZI   CURRENCY REAL
);

CREATE TABLE RegZP (
  RegPochvaID  INTEGER REFERENCES RegPochvy (ID) ON DELETE CASCADE,
  AgroZoneNo   SMALLINT REFERENCES AgroZones ("No") ON DELETE CASCADE,
  RegZatratyID INTEGER REFERENCES RegZatraty (ID) ON DELETE CASCADE
);
CREATE INDEX RegZP_Key ON RegZP (RegPochvaID, AgroZoneNo);
CREATE INDEX RegZP_AgroZoneNo ON RegZP (AgroZoneNo);
CREATE INDEX RegZP_RegZatratyID ON RegZP (RegZatratyID);

-- Normative tables of the humus balance.
CREATE TABLE Uravnenia (
  ID          INTEGER PRIMARY KEY AUTOINCREMENT,
  VegetableID SMALLINT, -- -> Vegetables (ID)
  Ymin REAL, Ymax REAL,
  a1 REAL, b1 REAL, a2 REAL, b2 REAL, a3 REAL, b3 REAL
);
CREATE INDEX Uravnenia_Order ON Uravnenia (VegetableID, Ymin);

CREATE TABLE MSostav (
  ID     INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name" TEXT(50),
  GlMin  INTEGER,
  GlMax  INTEGER,
  K      REAL
);

-- Normative tables of the yield correction coefficients K1 to K6.
CREATE TABLE KoefK1 (PercentG SMALLINT, VAll REAL);
CREATE TABLE KoefK11 (
  PercentG SMALLINT,
  V1 REAL, V5 REAL, V6 REAL, V9 REAL, V12 REAL, VAll REAL
);
CREATE TABLE KoefK2 (HeightG SMALLINT, VAll REAL);
CREATE TABLE KoefK3 (PercentGl SMALLINT, VAll REAL);
CREATE TABLE KoefK5 (
  VegetableID SMALLINT, -- -> Vegetables (ID)
  VAll REAL
);
-- KoefK6 is located by the soil's group (its code divided by 10), which is
-- no code of Pochvy.
CREATE TABLE KoefK6 (
  PochvaID SMALLINT,
  PriznakDopID SMALLINT, -- -> PriznakiDop (ID)
  VAll REAL
);
CREATE INDEX KoefK11_Order ON KoefK11 (PercentG);
CREATE INDEX KoefK2_Order ON KoefK2 (HeightG);
CREATE INDEX KoefK3_Order ON KoefK3 (PercentGl);
CREATE INDEX KoefK5_Order ON KoefK5 (VegetableID);
CREATE INDEX KoefK6_Key ON KoefK6 (PochvaID, PriznakDopID);

-- Correction tables 5.1 to 5.18. "V<n>" columns are per crop column (crops 1
-- and 5 to 13), "L<n>" per lithology column, "P<n>" per feature or class.
CREATE TABLE T5_1 (
  VegetableID SMALLINT, -- -> Vegetables (ID)
  P8 REAL, P9 REAL, P10 REAL, P11 REAL, P12 REAL, P13 REAL, P14 REAL
);
CREATE TABLE T5_2 (
  VegetableID SMALLINT, -- -> Vegetables (ID)
  P15 REAL, P16 REAL, P17 REAL, P18 REAL, P19 REAL, P20 REAL
);
CREATE TABLE T5_3 (
  PriznakDopID SMALLINT, -- -> PriznakiDop (ID)
  V1 REAL, V5 REAL, V6 REAL, V7 REAL, V8 REAL, V9 REAL, V10 REAL, V11 REAL, V12 REAL, V13 REAL
);
CREATE TABLE T5_4_5_6 (
  LitologyID SMALLINT, -- -> Litology (ID)
  V1 REAL, V5 REAL, V6 REAL, V7 REAL, V8 REAL, V9 REAL, V10 REAL, V11 REAL, V12 REAL, V13 REAL
);
CREATE TABLE T5_7 (
  PochvaID SMALLINT, -- -> Pochvy (ID)
  LitologyID SMALLINT, -- -> Litology (ID)
  V1 REAL, V5 REAL, V6 REAL, V7 REAL, V8 REAL, V9 REAL, V10 REAL, V11 REAL, V12 REAL, V13 REAL
);
CREATE TABLE T5_15 (
  PochvaID SMALLINT, -- -> Pochvy (ID)
  LitologyID SMALLINT, -- -> Litology (ID)
  V1 REAL, V5 REAL, V6 REAL, V7 REAL, V8 REAL, V9 REAL, V10 REAL, V11 REAL, V12 REAL, V13 REAL
);
CREATE TABLE T5_17 (
  PochvaID SMALLINT, -- -> Pochvy (ID)
  LitologyID SMALLINT, -- -> Litology (ID)
  V6 REAL
);
CREATE TABLE T5_8 (
  PochvaID SMALLINT, -- -> Pochvy (ID)
  V1 REAL, V5 REAL, V6 REAL, V7 REAL, V8 REAL, V9 REAL, V10 REAL, V11 REAL, V12 REAL, V13 REAL
);
CREATE TABLE T5_14 (
  PochvaID SMALLINT, -- -> Pochvy (ID)
  V1 REAL, V5 REAL, V6 REAL, V7 REAL, V8 REAL, V9 REAL, V10 REAL, V11 REAL, V12 REAL, V13 REAL
);
CREATE TABLE T5_18 (
  PochvaID SMALLINT, -- -> Pochvy (ID)
  V6 REAL
);
CREATE TABLE T5_9 (
  VegetableID SMALLINT, -- -> Vegetables (ID)
  PriznakDopID SMALLINT, -- -> PriznakiDop (ID)
  L1 REAL, L2 REAL, L3 REAL, L4 REAL, L5 REAL, L6 REAL, L7 REAL, L8 REAL, L9 REAL,
  L10 REAL, L11 REAL, L12 REAL, L13 REAL, L14 REAL, L15 REAL, L16 REAL, L17 REAL,
  L18 REAL, L19 REAL, L20 REAL, L21 REAL, L22 REAL, L23 REAL, L24 REAL, L25 REAL,
  L26 REAL, L27 REAL, L28 REAL, L29 REAL, L30 REAL
);
CREATE TABLE T5_13 (
  VegetableID SMALLINT, -- -> Vegetables (ID)
  PriznakDopID SMALLINT, -- -> PriznakiDop (ID)
  L1 REAL, L2 REAL, L3 REAL, L4 REAL, L5 REAL, L6 REAL, L7 REAL, L8 REAL, L9 REAL,
  L10 REAL, L11 REAL, L12 REAL, L13 REAL, L14 REAL, L15 REAL, L16 REAL, L17 REAL,
  L18 REAL, L19 REAL, L20 REAL, L21 REAL, L22 REAL, L23 REAL, L24 REAL, L25 REAL,
  L26 REAL, L27 REAL, L28 REAL, L29 REAL, L30 REAL
);
CREATE TABLE T5_16 (
  PriznakDopID SMALLINT, -- -> PriznakiDop (ID)
  L1 REAL, L2 REAL, L3 REAL, L4 REAL, L5 REAL, L6 REAL, L7 REAL, L8 REAL, L9 REAL,
  L10 REAL, L11 REAL, L12 REAL, L13 REAL, L14 REAL, L15 REAL, L16 REAL, L17 REAL,
  L18 REAL, L19 REAL, L20 REAL, L21 REAL, L22 REAL, L23 REAL, L24 REAL, L25 REAL,
  L26 REAL, L27 REAL, L28 REAL, L29 REAL, L30 REAL
);
CREATE TABLE T5_10 (
  LitologyID SMALLINT, -- -> Litology (ID)
  HeightGMin SMALLINT,
  P1 REAL, P2 REAL, P3 REAL, P4 REAL, P5 REAL
);
CREATE TABLE T5_11 (
  PriznakDopID SMALLINT, -- -> PriznakiDop (ID)
  PriznakMelioratID SMALLINT, -- -> PriznakiMeliorat (ID)
  V5 REAL, VAll REAL
);
CREATE TABLE T5_12 (
  LitologyID SMALLINT, -- -> Litology (ID)
  V1 REAL, V5 REAL, V6 REAL, V7 REAL, V8 REAL, V9 REAL, V10 REAL, V11 REAL, V12 REAL, V13 REAL
);
CREATE INDEX T5_3_Order ON T5_3 (PriznakDopID);
CREATE INDEX T5_7_Key ON T5_7 (PochvaID, LitologyID);
CREATE INDEX T5_15_Key ON T5_15 (PochvaID, LitologyID);
CREATE INDEX T5_17_Key ON T5_17 (PochvaID, LitologyID);
CREATE INDEX T5_8_Key ON T5_8 (PochvaID);
CREATE INDEX T5_14_Key ON T5_14 (PochvaID);
CREATE INDEX T5_18_Key ON T5_18 (PochvaID);
CREATE INDEX T5_9_Key ON T5_9 (VegetableID, PriznakDopID);
CREATE INDEX T5_13_Key ON T5_13 (VegetableID, PriznakDopID);
CREATE INDEX T5_16_Key ON T5_16 (PriznakDopID);
CREATE INDEX T5_10_Order ON T5_10 (LitologyID, HeightGMin);
CREATE INDEX T5_11_Key ON T5_11 (PriznakDopID, PriznakMelioratID);
CREATE INDEX T5_12_Order ON T5_12 (LitologyID);

------------------------------------------------------------------------------
-- Market model (kind 3)
------------------------------------------------------------------------------

CREATE TABLE Factors (
  ID         INTEGER PRIMARY KEY AUTOINCREMENT,
  "Name"     TEXT(255),
  "Numeric"  BOOLEAN INTEGER,
  DataSource TEXT(40),
  EdIzm      TEXT(50),
  Standart   INTEGER,
  Modeling   BOOLEAN INTEGER
);

CREATE TABLE FQValues (
  ID       INTEGER PRIMARY KEY AUTOINCREMENT,
  FactorID INTEGER REFERENCES Factors (ID) ON DELETE CASCADE,
  FValue   TEXT(255),
  FCode    INTEGER
);
CREATE INDEX FQValues_FactorID ON FQValues (FactorID);

-- A top-level grouping has ParentID 0, so ParentID is not a foreign key.
CREATE TABLE Groups3 (
  ID       INTEGER PRIMARY KEY AUTOINCREMENT,
  ParentID INTEGER, -- -> Groups3 (ID)
  "Name"   TEXT(50)
);
CREATE INDEX Groups3_ParentID ON Groups3 (ParentID);

CREATE TABLE GroupFactors (
  ID       INTEGER PRIMARY KEY AUTOINCREMENT,
  GroupID  INTEGER REFERENCES Groups3 (ID) ON DELETE CASCADE,
  FactorID INTEGER REFERENCES Factors (ID) ON DELETE CASCADE,
  MinValue REAL,
  MaxValue REAL,
  GroupNo  SMALLINT,
  Derive   BOOLEAN INTEGER,
  "Break"  BOOLEAN INTEGER,
  Modeling BOOLEAN INTEGER
);
CREATE INDEX GroupFactors_GroupID ON GroupFactors (GroupID);
CREATE INDEX GroupFactors_FactorID ON GroupFactors (FactorID);

CREATE TABLE Parcels3St (
  GroupID        INTEGER PRIMARY KEY REFERENCES Groups3 (ID) ON DELETE CASCADE,
  CadastralNo    TEXT(50),
  Area           REAL,
  MarketCost     CURRENCY REAL,
  DocDate        DATETIME TEXT,
  DocNo          TEXT(50),
  AppraisersFIO  TEXT(255),
  AppraisersAddr TEXT(255),
  "File"         TEXT(255),
  FileName       TEXT(255),
  AspCode        SMALLINT,
  ModelFactors   TEXT(255),
  FactorsData    OLEOBJECT BLOB,
  LabelsData     OLEOBJECT BLOB
);

-- Analogs also carry the factor columns added at run time.
CREATE TABLE Analogs (
  ID          INTEGER PRIMARY KEY AUTOINCREMENT,
  "Exclude"   BOOLEAN INTEGER,
  "Name"      TEXT(60),
  CadastralNo TEXT(40),
  Area        REAL,
  "Source"    TEXT(255),
  PromoText   TEXT(255),
  SCCost      REAL,
  Cost        REAL,
  Category    SMALLINT,
  Elaboration TEXT(255)
);
CREATE UNIQUE INDEX Analogs_Name ON Analogs ("Name");

-- Critical values of Fisher's F at the 5 % level: NM1 is the denominator's
-- degrees of freedom, Kp the value for p model factors (the numerator's
-- degrees of freedom); K12 serves 9 to 12 factors, K24 13 to 24, KM more.
CREATE TABLE Fisher (
  NM1 INTEGER PRIMARY KEY,
  K1  REAL, K2  REAL, K3  REAL, K4  REAL, K5  REAL, K6  REAL, K7  REAL, K8  REAL,
  K12 REAL, K24 REAL, KM  REAL
);
