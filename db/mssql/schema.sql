-- Attendant database on SQL Server. The database's collation must resolve table and column names
-- without regard to letter case (for example Latin1_General_CI_AS):
--   CREATE DATABASE db_Taruvi COLLATE Latin1_General_CI_AS;
-- The console creates no table; run this once before the first console starts.

CREATE TABLE dbo.WHATS_ATENDENTES (
    id              INT IDENTITY(1, 1) NOT NULL CONSTRAINT PK_WHATS_ATENDENTES PRIMARY KEY,
    NOME            VARCHAR(150) NULL,
    EMAIL_ATENDENTE VARCHAR(150) NULL,
    -- Passwords compare with letter case significant, whatever the database's collation.
    senha           VARCHAR(50) COLLATE Latin1_General_CS_AS NULL,
    STATUS          VARCHAR(50) NULL,
    SETOR           VARCHAR(50) NULL,
    TIPO            VARCHAR(10) NULL,
    HORA_INICIAL    DATETIME2(3) NULL,
    HORA_FINAL      DATETIME2(3) NULL
);
GO

-- The sign-in looks attendants up by e-mail.
CREATE INDEX IX_WHATS_ATENDENTES_EMAIL ON dbo.WHATS_ATENDENTES (EMAIL_ATENDENTE);
GO

CREATE TABLE dbo.WHATS_LOG (
    ID          INT IDENTITY(1, 1) NOT NULL CONSTRAINT PK_WHATS_LOG PRIMARY KEY,
    IDATENDENTE INT          NOT NULL,
    HORA        DATETIME2(3) NOT NULL,
    STATUS      CHAR(10)     NOT NULL,
    OBS         VARCHAR(200) NULL
);
GO

-- The presence history reads one attendant's rows, newest first.
CREATE INDEX IX_WHATS_LOG_ATENDENTE_HORA ON dbo.WHATS_LOG (IDATENDENTE, HORA DESC);
GO
