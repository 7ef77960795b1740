-- Embedded default database. The CHECK constraints refuse what SQL Server refuses (text longer
-- than its column, null in a required column), so that work on this file fails where production
-- would. Identifiers are case-insensitive in SQLite, as the program relies on.
PRAGMA journal_mode = WAL;

CREATE TABLE IF NOT EXISTS WHATS_ATENDENTES (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    NOME            VARCHAR(150) CHECK (NOME IS NULL OR length(NOME) <= 150),
    EMAIL_ATENDENTE VARCHAR(150) COLLATE NOCASE CHECK (EMAIL_ATENDENTE IS NULL OR length(EMAIL_ATENDENTE) <= 150),
    senha           VARCHAR(50)  CHECK (senha IS NULL OR length(senha) <= 50),
    STATUS          VARCHAR(50)  CHECK (STATUS IS NULL OR length(STATUS) <= 50),
    SETOR           VARCHAR(50)  CHECK (SETOR IS NULL OR length(SETOR) <= 50),
    TIPO            VARCHAR(10)  CHECK (TIPO IS NULL OR length(TIPO) <= 10),
    HORA_INICIAL    DATETIME,
    HORA_FINAL      DATETIME
);

CREATE INDEX IF NOT EXISTS IX_WHATS_ATENDENTES_EMAIL ON WHATS_ATENDENTES (EMAIL_ATENDENTE);

CREATE TABLE IF NOT EXISTS WHATS_LOG (
    ID          INTEGER PRIMARY KEY AUTOINCREMENT,
    IDATENDENTE INTEGER  NOT NULL,
    HORA        DATETIME NOT NULL,
    STATUS      CHAR(10) NOT NULL CHECK (length(STATUS) <= 10),
    OBS         VARCHAR(200) CHECK (OBS IS NULL OR length(OBS) <= 200)
);

CREATE INDEX IF NOT EXISTS IX_WHATS_LOG_ATENDENTE_HORA ON WHATS_LOG (IDATENDENTE, HORA);

-- CHAR(10) on SQL Server fills the status up with blanks; do the same here.
CREATE TRIGGER IF NOT EXISTS WHATS_LOG_STATUS_PAD AFTER INSERT ON WHATS_LOG
WHEN length(NEW.STATUS) < 10
BEGIN
    UPDATE WHATS_LOG SET STATUS = substr(NEW.STATUS || '          ', 1, 10) WHERE ID = NEW.ID;
END;
