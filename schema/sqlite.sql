-- Tables of the shared database, for the embedded SQLite file.
-- Money is DECIMAL(18,4) (numeric affinity: amounts are stored as numbers, so sums and
-- "+ 20.00" work); date-times are DATETIME and hold the text 'yyyy-MM-dd hh:nn:ss', which
-- numeric affinity keeps as text because it is not a number, and which sorts and compares
-- correctly as text. Text columns keep the SQL Server sizes for documentation only.

-- Open bills, written by the front desk.
create table cm_zd_kdb (
    kd_code     VARCHAR(30) NOT NULL PRIMARY KEY,
    kd_status   INTEGER NULL
);

-- Billing segments; LSID is the identity read back after an insert.
create table cm_zd_jfb (
    LSID        INTEGER PRIMARY KEY AUTOINCREMENT,
    kd_code     VARCHAR(30) NULL,
    jf_faname   VARCHAR(50) NULL,
    cp_bmcode   VARCHAR(30) NULL,
    jf_ksjztime DATETIME NULL,
    jf_zhjztime DATETIME NULL,
    jf_zt       INTEGER NULL DEFAULT 0,
    jf_mdflag   INTEGER NULL DEFAULT 0,
    jf_mdtime   DATETIME NULL DEFAULT NULL
);
create index ix_cm_zd_jfb_kd_code on cm_zd_jfb (kd_code);

-- Billing plans; a plan name may appear on more than one row, so it is no key.
create table cm_zd_jffa (
    fa_name     VARCHAR(50) NULL,
    fa_type     INTEGER NULL DEFAULT 0,
    fa_dw       VARCHAR(10) NULL,
    fa_xmcode   VARCHAR(30) NULL,
    fa_xmname   VARCHAR(60) NULL,
    fa_cscode   VARCHAR(30) NULL,
    fa_csname   VARCHAR(60) NULL,
    fa_mdcode   VARCHAR(30) NULL,
    fa_mdname   VARCHAR(60) NULL,
    fa_mdcode2  VARCHAR(30) NULL,
    fa_mdname2  VARCHAR(60) NULL,
    jb_jbzc     INTEGER NULL,
    jb_jbjg     DECIMAL(18,4) NULL,
    jb_jzzc     INTEGER NULL,
    jb_jzjg     DECIMAL(18,4) NULL,
    jb_jzzcfz2  INTEGER NULL,
    jb_jzzcfz1  INTEGER NULL,
    jb_bjflag   INTEGER NULL DEFAULT 0,
    jb_bjffz    INTEGER NULL,
    jb_mdflag   INTEGER NULL DEFAULT 0,
    jb_mdjg     DECIMAL(18,4) NULL,
    jb_mdzc     INTEGER NULL,
    jb_mdjf     INTEGER NULL DEFAULT 0,
    jb_mdjffa   VARCHAR(50) NULL,
    jb_mdjffz   INTEGER NULL,
    jb_mdjg2    DECIMAL(18,4) NULL,
    jb_mdzc2    INTEGER NULL,
    jb_mdjf2    INTEGER NULL DEFAULT 0,
    jb_mdjffa2  VARCHAR(50) NULL,
    jb_mdjffz2  INTEGER NULL,
    cs_csjflag  INTEGER NULL DEFAULT 0,
    cs_csbzflag INTEGER NULL DEFAULT 0,
    cs_cstime   DATETIME NULL,
    cs_csjffa   VARCHAR(50) NULL
);
create index ix_cm_zd_jffa_fa_name on cm_zd_jffa (fa_name);

-- Consumption detail lines. jf_faid has integer affinity, so a quoted '123' in a condition
-- is compared as the number 123.
create table cm_zd_mxb (
    LSID        INTEGER PRIMARY KEY AUTOINCREMENT,
    kd_code     VARCHAR(30) NULL,
    zd_dpk      VARCHAR(40) NULL,
    xm_code     VARCHAR(30) NULL,
    xm_name     VARCHAR(60) NULL,
    xf_number   DECIMAL(18,4) NULL,
    xf_price    DECIMAL(18,4) NULL,
    xf_money    DECIMAL(18,4) NULL,
    jf_kssj     DATETIME NULL,
    jf_jssj     DATETIME NULL,
    ld_time     DATETIME NULL,
    ld_men      VARCHAR(20) NULL,
    jf_faid     INTEGER NULL,
    xf_mem      VARCHAR(100) NULL,
    cp_bmcode   VARCHAR(30) NULL,
    lp_flag     INTEGER NULL DEFAULT 0
);
create index ix_cm_zd_mxb_jf_faid on cm_zd_mxb (jf_faid);

-- Scheduled tasks, edited by the task editor.
create table ar_tasklist (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    taskID        VARCHAR(40) NULL,
    taskname      VARCHAR(40) NULL,
    taskproc      VARCHAR(40) NULL,
    isActive      INTEGER NULL,
    isrun         INTEGER NULL,
    lastruntime   DATETIME NULL,
    RunFreq       INTEGER NULL,
    week1         INTEGER NULL,
    week2         INTEGER NULL,
    week3         INTEGER NULL,
    week4         INTEGER NULL,
    week5         INTEGER NULL,
    week6         INTEGER NULL,
    week7         INTEGER NULL,
    monthday1     INTEGER NULL,
    monthday2     INTEGER NULL,
    monthday3     INTEGER NULL,
    monthday4     INTEGER NULL,
    DayFreq       INTEGER NULL,
    onetime       DATETIME NULL,
    cycletype     VARCHAR(8) NULL,
    cycleInterval INTEGER NULL,
    cyclestart    DATETIME NULL,
    cyclestop     DATETIME NULL,
    begindate     DATETIME NULL,
    isenddate     INTEGER NULL,
    enddate       DATETIME NULL,
    memo          VARCHAR(100) NULL
);

-- Node stamp written at every connect.
create table sys_netnode (
    sp_ver      INTEGER NULL
);

-- The stored procedures the embedded database knows, under the catalogue name SQL Server
-- answers procedure lookups from: "select * from dbo.sysobjects where xtype='p' and name=..."
-- reaches this table. xtype is 'P' for a procedure; proctext holds the SQL the task runner
-- runs for it. Names and kinds compare without regard to case, as on the shared server.
create table sysobjects (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    name        VARCHAR(128) NOT NULL COLLATE NOCASE UNIQUE,
    xtype       CHAR(2) NOT NULL COLLATE NOCASE DEFAULT 'P',
    proctext    TEXT NULL
);
