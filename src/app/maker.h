// The maker's addresses, kept in one place: the home page, the contact page and the
// support address that the error report asks users to write to.
#pragma once

namespace qm::app::maker {

inline constexpr char kHomePage[] = "https://www.varnhold.example/quillmarch";
inline constexpr char kContactPage[] = "https://www.varnhold.example/contact/";
inline constexpr char kSupportEmail[] = "support@varnhold.example";

}  // namespace qm::app::maker
