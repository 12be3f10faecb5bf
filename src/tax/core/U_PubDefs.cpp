/*
 * Defines the texts for report states and declaration statuses; the long and short status tables
 * keep the same order, so one index names one status in both.
 */
#include "tax/core/U_PubDefs.h"

namespace tax {

const std::array<const char*, 7> ReportStateTexts = {"新建报表", "尚未审核", "已经审核", "已经申报",
                                                     "预申报",   "正式申报", "未知"};

const std::array<const char*, 8> DeclareStatusTexts = {
    "申报成功",       "等待查询(请点击“查询结果”按钮)", "申报失败",           "无申报结果",
    "撤销申报受理中", "撤销申报成功",                   "上传成功，等待稽核", "已经稽核"};

const std::array<const char*, 8> DeclareStatusShortTexts = {
    "申报成功",       "等待查询",     "申报失败",           "无申报结果",
    "撤销申报受理中", "撤销申报成功", "上传成功，等待稽核", "已经稽核"};

}  // namespace tax
