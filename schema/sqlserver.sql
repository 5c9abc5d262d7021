-- Tables of the shared database, for SQL Server. Text columns are non-Unicode with a Chinese
-- collation so that GBK text written by the front-desk programs reads back intact.

-- Open bills, written by the front desk.
create table cm_zd_kdb (
    kd_code     varchar(30) collate Chinese_PRC_CI_AS not null primary key,
    kd_status   int null
);

-- Billing segments; LSID is the identity read back after an insert.
create table cm_zd_jfb (
    LSID        int identity(1,1) not null primary key,
    kd_code     varchar(30) collate Chinese_PRC_CI_AS null,
    jf_faname   varchar(50) collate Chinese_PRC_CI_AS null,
    cp_bmcode   varchar(30) collate Chinese_PRC_CI_AS null,
    jf_ksjztime datetime null,
    jf_zhjztime datetime null,
    jf_zt       int null default 0,
    jf_mdflag   bit null default 0,
    jf_mdtime   datetime null default null
);
create index ix_cm_zd_jfb_kd_code on cm_zd_jfb (kd_code);

-- Billing plans; a plan name may appear on more than one row, so it is no key.
create table cm_zd_jffa (
    fa_name     varchar(50) collate Chinese_PRC_CI_AS null,
    fa_type     int null default 0,
    fa_dw       varchar(10) collate Chinese_PRC_CI_AS null,
    fa_xmcode   varchar(30) collate Chinese_PRC_CI_AS null,
    fa_xmname   varchar(60) collate Chinese_PRC_CI_AS null,
    fa_cscode   varchar(30) collate Chinese_PRC_CI_AS null,
    fa_csname   varchar(60) collate Chinese_PRC_CI_AS null,
    fa_mdcode   varchar(30) collate Chinese_PRC_CI_AS null,
    fa_mdname   varchar(60) collate Chinese_PRC_CI_AS null,
    fa_mdcode2  varchar(30) collate Chinese_PRC_CI_AS null,
    fa_mdname2  varchar(60) collate Chinese_PRC_CI_AS null,
    jb_jbzc     int null,
    jb_jbjg     decimal(18,4) null,
    jb_jzzc     int null,
    jb_jzjg     decimal(18,4) null,
    jb_jzzcfz2  int null,
    jb_jzzcfz1  int null,
    jb_bjflag   bit null default 0,
    jb_bjffz    int null,
    jb_mdflag   bit null default 0,
    jb_mdjg     decimal(18,4) null,
    jb_mdzc     int null,
    jb_mdjf     bit null default 0,
    jb_mdjffa   varchar(50) collate Chinese_PRC_CI_AS null,
    jb_mdjffz   int null,
    jb_mdjg2    decimal(18,4) null,
    jb_mdzc2    int null,
    jb_mdjf2    bit null default 0,
    jb_mdjffa2  varchar(50) collate Chinese_PRC_CI_AS null,
    jb_mdjffz2  int null,
    cs_csjflag  bit null default 0,
    cs_csbzflag bit null default 0,
    cs_cstime   datetime null,
    cs_csjffa   varchar(50) collate Chinese_PRC_CI_AS null
);
create index ix_cm_zd_jffa_fa_name on cm_zd_jffa (fa_name);

-- Consumption detail lines. A quoted '123' compared with jf_faid converts to int.
create table cm_zd_mxb (
    LSID        int identity(1,1) not null primary key,
    kd_code     varchar(30) collate Chinese_PRC_CI_AS null,
    zd_dpk      varchar(40) collate Chinese_PRC_CI_AS null,
    xm_code     varchar(30) collate Chinese_PRC_CI_AS null,
    xm_name     varchar(60) collate Chinese_PRC_CI_AS null,
    xf_number   decimal(18,4) null,
    xf_price    decimal(18,4) null,
    xf_money    decimal(18,4) null,
    jf_kssj     datetime null,
    jf_jssj     datetime null,
    ld_time     datetime null,
    ld_men      varchar(20) collate Chinese_PRC_CI_AS null,
    jf_faid     int null,
    xf_mem      varchar(100) collate Chinese_PRC_CI_AS null,
    cp_bmcode   varchar(30) collate Chinese_PRC_CI_AS null,
    lp_flag     int null default 0
);
create index ix_cm_zd_mxb_jf_faid on cm_zd_mxb (jf_faid);

-- Scheduled tasks, edited by the task editor.
create table ar_tasklist (
    id            int identity(1,1) not null primary key,
    taskID        varchar(40) collate Chinese_PRC_CI_AS null,
    taskname      varchar(40) collate Chinese_PRC_CI_AS null,
    taskproc      varchar(40) collate Chinese_PRC_CI_AS null,
    isActive      bit null,
    isrun         bit null,
    lastruntime   datetime null,
    RunFreq       int null,
    week1         bit null,
    week2         bit null,
    week3         bit null,
    week4         bit null,
    week5         bit null,
    week6         bit null,
    week7         bit null,
    monthday1     int null,
    monthday2     int null,
    monthday3     int null,
    monthday4     int null,
    DayFreq       int null,
    onetime       datetime null,
    cycletype     varchar(8) collate Chinese_PRC_CI_AS null,
    cycleInterval int null,
    cyclestart    datetime null,
    cyclestop     datetime null,
    begindate     datetime null,
    isenddate     bit null,
    enddate       datetime null,
    memo          varchar(100) collate Chinese_PRC_CI_AS null
);

-- Node stamp written at every connect.
create table sys_netnode (
    sp_ver      int null
);
