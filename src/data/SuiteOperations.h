#pragma once
// Service operations of the suite itself (beyond the module's), shared by the client libraries
// and the application server. Each answers like every operation: result (below 0 = failure),
// error text, and a rowset XML text.
//
// SYS_Dictionary   <Param Name="..."/>  Name: "用户列表" (operators), "用户账套", "基金账套",
//                  "管理账套" (books the operator may use, all / fund books / management books).
//                  Answer fields: CODE (string), TEXT (string). Result: entry count.
// SYS_BookList     <Param BookType="用户账套|基金账套|管理账套" EntryID="0"/>
//                  Books the operator may use. Fields: L_ZTBH (integer id), VC_ZTMC (name),
//                  L_KIND (1 fund book, 2 management book, 3 book group, 4 shared),
//                  L_RIGHTS (integer rights bits of this operator on the book:
//                  1 add/edit/generate/roll back, 2 delete, 4 verify, 8 cancel verification).
// SYS_FormGrant    <Param Form="ARCLS"/>  Result: the operator's rights bits for the window.
// SYS_BusinessDate <Param/>  Fields: D_DATE (date-time), the server's business date.
// SYS_CurrentUser  <Param/>  Fields: L_ID (integer), VC_LOGIN, VC_NAME.
namespace SuiteOps {
inline constexpr char Dictionary[] = "SYS_Dictionary";
inline constexpr char BookList[] = "SYS_BookList";
inline constexpr char FormGrant[] = "SYS_FormGrant";
inline constexpr char BusinessDate[] = "SYS_BusinessDate";
inline constexpr char CurrentUser[] = "SYS_CurrentUser";
}
