// Every text that the program's C++ side gives the user, in English and in Portuguese (of
// Portugal) side by side, keyed by name, so that a translator or a reviewer finds them in one
// place. `tr` gives a text in the language selected at the moment of the call; a text with "{}"
// takes its values in order. The format library words its failures in English: `format_detail`
// gives such a detail in the selected language from the patterns at the end.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace core {

// Whether texts are given in Portuguese (true) or English (false, the start value).
bool is_portuguese();
// The choice holds for the whole process, so a call also changes what other threads get from `tr`
// and `format_detail` from then on. Strings already handed out keep the language they were made
// in.
void set_language_flag(bool portuguese);
// The `set_language` rule: trimmed, ASCII-lower-cased text that starts with "pt".
bool lang_selects_portuguese(std::string_view lang);

// One text in both languages. The views own nothing, so they must point at storage that outlives
// the Text, as the string literals here do. The order is English first; swapped sides would still
// compile. Both sides need the same holes in the same order, because the values are passed once,
// without knowing which side will be used.
struct Text {
    std::string_view en;
    std::string_view pt;
};

// Chosen over the template when no values are given, so the text does not go through fmt and
// braces come out as written: tr(texts::damaged) ends in a literal "{}". The result is a copy that
// the caller owns.
inline std::string tr(const Text& text) { return std::string(is_portuguese() ? text.pt : text.en); }

// Takes the values for the holes from left to right. They are put in as they are: a Text cannot be
// passed as a value, so an inner text goes through its own `tr` first. Braces inside a value are
// not read as holes.
template <class... Args>
std::string tr(const Text& text, const Args&... args) {
    // The side is known only at run time, so fmt::runtime is needed and the compiler cannot
    // compare the holes with the values. Too few values throw fmt::format_error when the call is
    // made; surplus ones are ignored without a sign. A hole missing on one side therefore shows
    // only in that language.
    return fmt::format(fmt::runtime(is_portuguese() ? text.pt : text.en), args...);
}

// The format library's detail in the selected language: the first pattern whose English form it
// matches, its "{}" parts carried over (each given in the selected language too where it is
// itself a detail); a detail that matches none stays as it is.
std::string format_detail(std::string_view detail);

namespace texts {

// The vault and its session
inline constexpr Text vault_locked{"the vault is locked", "o cofre está bloqueado"};
inline constexpr Text default_vault_name{"Vault", "Cofre"};
// Becomes the name of the group when a bin is created, in the language of that moment, and is
// stored with it. The bin is found again by its uuid in the metadata and not by this name, so a
// vault made in Portuguese keeps "Reciclagem" after a switch to English.
inline constexpr Text recycle_bin_name{"Recycle Bin", "Reciclagem"};
// The vault_info test expects "AES-KDF (60000 rondas)" to the letter, so a new wording has to be
// changed there too. Not to be mixed up with kdf_aes_rounds below, which is a fragment for use
// inside a sentence.
inline constexpr Text aes_kdf_rounds{"AES-KDF ({} rounds)", "AES-KDF ({} rondas)"};
inline constexpr Text file_exists{"a file with that name already exists", "já existe um ficheiro com esse nome"};
// The 8 is part of the words on both sides, not a value, so a changed limit must be written here
// twice. The same goes for the 64 MB of attachment_too_large.
inline constexpr Text master_password_too_short{"the master password must be at least 8 characters long",
                                                "a password mestra deve ter pelo menos 8 caracteres"};
inline constexpr Text enter_master_password{"enter the master password to unlock",
                                            "escreve a password mestra para desbloquear"};
inline constexpr Text biometric_unavailable{"biometric unlock is not available on this system",
                                            "desbloqueio biométrico indisponível neste sistema"};
inline constexpr Text invalid_identifier{"invalid identifier", "identificador inválido"};

// Files and saving
inline constexpr Text not_regular_file{"not a regular file", "não é um ficheiro normal"};
// The English is the usual Linux wording for ENOSPC, which starts with a capital unlike the texts
// around it.
inline constexpr Text no_space_left{"No space left on device", "Não há espaço livre no dispositivo"};
// The hole takes the cause as finished text: with tr(not_regular_file) it reads "could not read
// the file: not a regular file". The two `tr` calls each read the language flag, so a switch
// between them would mix languages in one message.
inline constexpr Text could_not_read_file{"could not read the file: {}", "não foi possível ler o ficheiro: {}"};
inline constexpr Text could_not_copy_file{"could not copy the file: {}", "não foi possível copiar o ficheiro: {}"};
inline constexpr Text path_without_file_name{"path has no file name", "caminho sem nome de ficheiro"};
inline constexpr Text another_save_unfinished{"another save in the vault's folder did not finish",
                                              "outra gravação na pasta do cofre não terminou"};
inline constexpr Text kept_changing_while_written{"the file kept changing while it was being written",
                                                  "o ficheiro continuou a mudar durante a escrita"};
// Promises that nothing was written, which the text above does not, so it fits only where the
// vault's file has been left untouched.
inline constexpr Text kept_changing_nothing_written{
    "the file kept changing while it was being saved; nothing was written, try again",
    "o ficheiro continuou a mudar durante a gravação; nada foi escrito, tenta de novo"};
// Completed by a reason, for example not_a_copy_of_vault: "the file was changed elsewhere and
// could not be merged: the file is not a copy of this vault".
inline constexpr Text changed_elsewhere_not_merged{"the file was changed elsewhere and could not be merged: {}",
                                                   "o ficheiro foi alterado noutro lado e não foi possível fundir: {}"};
// Begins with "its", so it only makes sense after words that name the file, as in the hole of
// `damaged`. The unit is in the text: pass a number of GiB, not of bytes, so 2147483648 bytes go
// in as 2.
inline constexpr Text too_large_uncompressed{"its content would be larger than {} GiB once uncompressed",
                                             "o seu conteúdo passaria de {} GiB depois de descomprimido"};

// Entries, groups and history
inline constexpr Text title_required{"a title is required", "o título é obrigatório"};
// The quotes around the hole belong to the text and the name goes in unescaped, so a name that has
// a quote of its own shows three in the message.
inline constexpr Text field_missing{"field \"{}\" does not exist", "campo \"{}\" não existe"};
inline constexpr Text enter_a_name{"enter a name", "indica um nome"};
inline constexpr Text invalid_move{"invalid move", "movimento inválido"};
// The same English also stands in kFormatDetails with the same translation. Change both together,
// or one refusal will be worded in two ways depending on where it arose.
inline constexpr Text root_cannot_move{"the root group cannot be moved", "não é possível mover o grupo raiz"};
// Shorter than the kFormatDetails entry about the same move, which goes on with "or a descendant".
// A pattern without holes must equal the whole detail, so `format_detail` would not translate this
// English text.
inline constexpr Text group_into_itself{"a group cannot be moved into itself",
                                        "não é possível mover um grupo para dentro de si próprio"};
inline constexpr Text root_cannot_delete{"the root group cannot be deleted", "não é possível apagar o grupo raiz"};
inline constexpr Text use_empty_recycle_bin{"use \"empty recycle bin\"", "usa \"esvaziar reciclagem\""};
inline constexpr Text version_not_found{"version not found", "versão inexistente"};

// Attachments
inline constexpr Text attachment_name{"attachment", "anexo"};
inline constexpr Text attachment_not_found{"attachment not found", "anexo não encontrado"};
inline constexpr Text attachment_too_large{"the attachment is too large (maximum 64 MB)",
                                           "o anexo é demasiado grande (máximo 64 MB)"};

// Merging and importing
inline constexpr Text not_a_copy_of_vault{"the file is not a copy of this vault",
                                          "o ficheiro não é uma cópia deste cofre"};
inline constexpr Text internal_merge_error{"internal merge error", "erro interno ao fundir"};
inline constexpr Text imported_from{"Imported \u2014 {}", "Importado \u2014 {}"};
inline constexpr Text choose_different_file{"choose a different file for the new vault",
                                            "escolhe outro ficheiro para o cofre novo"};
inline constexpr Text csv_too_large{"the CSV file is too large", "o ficheiro CSV é demasiado grande"};
inline constexpr Text csv_no_columns{"no username/password columns found in this CSV",
                                     "não encontrei colunas de utilizador/password neste CSV"};
inline constexpr Text untitled{"Untitled", "Sem título"};

// Two-factor codes and QR images
inline constexpr Text entry_has_no_2fa{"the entry has no 2FA", "a entrada não tem 2FA"};
inline constexpr Text invalid_code{"invalid code", "código inválido"};
inline constexpr Text no_recovery_codes{"the entry has no recovery codes",
                                        "a entrada não tem códigos de recuperação"};
inline constexpr Text authenticator_group{"Authenticator", "Autenticador"};
inline constexpr Text export_truncated{"truncated export", "exportação truncada"};
inline constexpr Text export_invalid{"invalid export", "exportação inválida"};
inline constexpr Text export_account_without_secret{"account without a secret key in the export",
                                                    "conta sem chave secreta na exportação"};
// This and the next two keep three results apart: an export code that is not valid, one that
// carries no data, and one that was read but lists no accounts.
inline constexpr Text export_qr_invalid{"invalid export QR code", "QR de exportação inválido"};
inline constexpr Text export_qr_no_data{"export QR code has no data", "QR de exportação sem dados"};
inline constexpr Text export_qr_no_accounts{"the export QR code has no accounts",
                                            "o QR de exportação não tem contas"};
// Also one of three: a 2FA address that is not valid, a 2FA code that lacks the secret key, and a
// code that has nothing to do with 2FA.
inline constexpr Text qr_invalid_2fa_address{"the QR code has an invalid 2FA address",
                                             "o QR code tem um endereço 2FA inválido"};
inline constexpr Text qr_2fa_without_secret{"the 2FA QR code has no secret key",
                                            "o QR code 2FA não tem chave secreta"};
inline constexpr Text qr_not_2fa{"this QR code is not for two-factor authentication",
                                 "este QR code não é de autenticação em 2 passos"};
inline constexpr Text image_unreadable{"could not open the image (use PNG or JPEG)",
                                       "não consegui abrir a imagem (usa PNG ou JPEG)"};
// The library's file name is spelled out on both sides, version number included, so it has to
// follow whatever name the loader asks for.
inline constexpr Text qr_reader_missing{"the QR code reader (libZXing.so.2) could not be loaded",
                                        "não consegui carregar o leitor de códigos QR (libZXing.so.2)"};
inline constexpr Text image_invalid{"invalid image", "imagem inválida"};
inline constexpr Text image_too_large{"the image is too large", "a imagem é demasiado grande"};

// Password generator
inline constexpr Text no_character_type{"choose at least one character type",
                                        "escolhe pelo menos um tipo de caracteres"};
// The bounds are in the words here, unlike length_out_of_range below, which takes them as values.
// Passing bounds to this text would have no effect, since fmt drops values that have no hole.
inline constexpr Text word_count_out_of_range{"the number of words must be between 3 and 20",
                                              "o número de palavras tem de estar entre 3 e 20"};
inline constexpr Text random_unavailable{"system random number generator unavailable",
                                         "gerador aleatório do sistema indisponível"};

// Browser bridge
inline constexpr Text pairing_expired{"the pairing request has expired", "o pedido de emparelhamento expirou"};
inline constexpr Text program_file_removed{"the program's file was removed; start the program again",
                                           "o ficheiro do programa foi removido; inicie o programa de novo"};
inline constexpr Text unknown_home_folder{"unknown home folder", "pasta pessoal desconhecida"};

// What went wrong, framing the detail where there is one
inline constexpr Text not_keepass{"not a KeePass file", "não é um ficheiro KeePass"};
inline constexpr Text kdb1_unsupported{
    "KeePass 1.x (KDB) files are not supported; convert it in KeePass 2.x first",
    "ficheiro KeePass 1.x (KDB) não é suportado; converte-o primeiro no KeePass 2.x"};
// Takes the major and the minor number as two values: 5 and 0 give "unsupported KDBX version 5.0".
// One value that holds both would leave the second hole empty-handed and throw.
inline constexpr Text unsupported_version{"unsupported KDBX version {}.{}", "versão KDBX {}.{} não suportada"};
inline constexpr Text no_credentials{"enter a master password, a key file or both",
                                     "indica uma password mestra, um key file ou ambos"};
// Names both because KeePass hashes password and key file into one composite key, so a failed
// check cannot tell which of them was wrong.
inline constexpr Text wrong_credentials{"wrong master password or key file", "password mestra ou key file incorretos"};
inline constexpr Text invalid_key_file{"the key file is not valid", "o key file não é válido"};
// `tr` does not translate what goes into the hole, so a detail from the format library must pass
// through `format_detail` first. For example "header field cipher: missing" becomes "campo de
// cabeçalho cipher: em falta"; given raw, it would leave English inside the Portuguese sentence.
inline constexpr Text damaged{"the file is damaged or incomplete: {}", "o ficheiro está danificado ou incompleto: {}"};
// A frame like the ones around it, with the cause after the colon: no_space_left gives "could not
// save the vault: No space left on device".
inline constexpr Text save_failed{"could not save the vault: {}", "não foi possível gravar o cofre: {}"};
inline constexpr Text io_failed{"read/write error: {}", "erro de leitura/escrita: {}"};
// This and entry_not_found have twins in kFormatDetails with the same words on both sides; keep
// each pair alike.
inline constexpr Text group_not_found{"group not found", "grupo não encontrado"};
inline constexpr Text entry_not_found{"entry not found", "entrada não encontrada"};
inline constexpr Text invalid_operation{"invalid operation: {}", "operação inválida: {}"};
inline constexpr Text merge_failed{"the vaults could not be merged: {}", "os cofres não puderam ser fundidos: {}"};
inline constexpr Text import_failed{"could not import: {}", "não foi possível importar: {}"};
// `tr` returns a std::string, and 30 characters are more than common libraries store without the
// heap, so giving even this text needs some memory. It should be made after the failed work has
// released its own.
inline constexpr Text out_of_memory{"the computer ran out of memory", "o computador ficou sem memória"};

// Key derivation settings refused before deriving
inline constexpr Text kdf_aes_rounds{"{} AES-KDF rounds", "{} rondas AES-KDF"};
inline constexpr Text kdf_argon2_iterations{"{} Argon2 iterations", "{} iterações Argon2"};
// The value brings its own unit: "64 MiB" gives "64 MiB of Argon2 memory", while a bare 67108864
// would read as a count of nothing.
inline constexpr Text kdf_argon2_memory{"{} of Argon2 memory", "{} de memória Argon2"};
inline constexpr Text kdf_argon2_parallelism{"Argon2 parallelism {}", "paralelismo Argon2 {}"};
// With kdf_argon2_memory for "64 GiB" it reads "the key derivation asks for 64 GiB of Argon2
// memory, more than this computer has".
inline constexpr Text kdf_beyond_memory{"the key derivation asks for {}, more than this computer has",
                                        "a derivação da chave pede {}, mais do que este computador tem"};
// Three values in this order: the setting as a fragment from above, the time from about_duration,
// and the limit as a plain number of minutes. With 900000000 rounds, 3 hours and 10 it reads "the
// key derivation with 900000000 AES-KDF rounds would take about 3 hours on this computer (the
// limit is 10 minutes)".
inline constexpr Text kdf_too_slow{
    "the key derivation with {} would take {} on this computer (the limit is {} minutes)",
    "a derivação da chave com {} levaria {} neste computador (o limite é {} minutos)"};
// "about 3 hours": the largest unit that the time reaches, rounded down
inline constexpr Text about_duration{"about {} {}", "cerca de {} {}"};
// The units run from largest to smallest, each as a singular for exactly 1 and a plural for other
// counts. Two texts are needed because Portuguese does not just add an "s" to the English word:
// "dia" and "dias" are separate words to choose from.
inline constexpr Text year{"year", "ano"};
inline constexpr Text years{"years", "anos"};
inline constexpr Text day{"day", "dia"};
inline constexpr Text days{"days", "dias"};
inline constexpr Text hour{"hour", "hora"};
inline constexpr Text hours{"hours", "horas"};
// kdf_too_slow spells out its own "minutes", so a new wording here does not reach that sentence.
inline constexpr Text minute{"minute", "minuto"};
inline constexpr Text minutes{"minutes", "minutos"};
inline constexpr Text second{"second", "segundo"};
inline constexpr Text seconds{"seconds", "segundos"};

// Password generator and CSV files
inline constexpr Text length_out_of_range{"the length must be between {} and {}",
                                          "o comprimento tem de estar entre {} e {}"};
// The middle layer of an import message: it can fill the hole of import_failed, and csv_fault_at
// can fill its own.
inline constexpr Text invalid_csv{"invalid CSV: {}", "CSV inválido: {}"};
inline constexpr Text csv_unclosed_quote{"a quoted field is not closed", "um campo entre aspas não está fechado"};
// Means a field such as "ab"c, where the quote after b closes the field and the c is left over.
inline constexpr Text csv_text_after_quote{"text follows the closing quote of a field",
                                           "há texto depois das aspas que fecham um campo"};
// Typical of a file saved as Latin-1, where é is the single byte E9; followed by a plain letter,
// that is not valid UTF-8.
inline constexpr Text csv_not_utf8{"the text is not UTF-8", "o texto não é UTF-8"};
// The fault comes first as finished text, then the record and the byte. With csv_unclosed_quote, 3
// and 120, inside invalid_csv and import_failed, the whole reads "could not import: invalid CSV: a
// quoted field is not closed (record 3, byte 120)". The two numbers look alike to fmt, so their
// order is up to the caller.
inline constexpr Text csv_fault_at{"{} (record {}, byte {})", "{} (registo {}, byte {})"};

}  // namespace texts

// The format library's details, by their English form. A pattern names a detail for what it
// says, not for what a caller decides by.
inline constexpr Text kFormatDetails[] = {
    {"header SHA-256 mismatch", "o SHA-256 do cabeçalho não corresponde"},
    {"header hash in the XML document does not match the header",
     "o hash do cabeçalho no documento XML não corresponde ao cabeçalho"},
    {"HMAC block {}: integrity check failed", "bloco HMAC {}: a verificação de integridade falhou"},
    {"hashed block {}: hash mismatch", "bloco com hash {}: o hash não corresponde"},
    {"hashed block {}: wrong index", "bloco com hash {}: índice errado"},
    {"hashed block stream: the final block's hash is not zero",
     "sequência de blocos com hash: o hash do último bloco não é zero"},
    {"header field cipher: unknown cipher", "campo de cabeçalho cipher: cifra desconhecida"},
    {"header field compression: unknown algorithm {}", "campo de cabeçalho compression: algoritmo desconhecido {}"},
    {"header field inner random stream id: unsupported stream {}",
     "campo de cabeçalho inner random stream id: sequência não suportada {}"},
    {"inner header field inner random stream id: unsupported stream {}",
     "campo de cabeçalho interno inner random stream id: sequência não suportada {}"},
    {"inner header field inner random stream id: invalid size {}",
     "campo de cabeçalho interno inner random stream id: tamanho inválido {}"},
    {"inner header field inner random stream id: missing",
     "campo de cabeçalho interno inner random stream id: em falta"},
    {"inner header field inner random stream key: invalid size 0",
     "campo de cabeçalho interno inner random stream key: tamanho inválido 0"},
    {"inner header field inner random stream key: missing",
     "campo de cabeçalho interno inner random stream key: em falta"},
    {"inner header field binary: invalid size 0", "campo de cabeçalho interno binary: tamanho inválido 0"},
    {"header field {}: invalid size {}", "campo de cabeçalho {}: tamanho inválido {}"},
    {"header field {}: missing", "campo de cabeçalho {}: em falta"},
    {"stream start bytes: unexpected end of data", "bytes iniciais da sequência: fim inesperado dos dados"},
    {"{}: unexpected end of data", "{}: fim inesperado dos dados"},
    {"{}: invalid value size {}", "{}: tamanho de valor inválido {}"},
    {"{}: unknown value type {}", "{}: tipo de valor desconhecido {}"},
    {"{}: unsupported dictionary version {}", "{}: versão de dicionário não suportada {}"},
    {"cipher: the IV has a wrong size", "cifra: o IV tem um tamanho errado"},
    {"cipher: the encrypted data is not a whole number of blocks",
     "cifra: os dados cifrados não são um número inteiro de blocos"},
    {"cipher: the key has a wrong size", "cifra: a chave tem um tamanho errado"},
    {"cipher: encryption failed", "cifra: a cifragem falhou"},
    {"cipher: decryption failed (padding)", "cifra: a decifragem falhou (preenchimento)"},
    {"AES-KDF: the transform failed", "AES-KDF: a transformação falhou"},
    {"Argon2: not an Argon2 kind", "Argon2: não é um tipo de Argon2"},
    {"Argon2: the parameters were refused", "Argon2: os parâmetros foram recusados"},
    {"Argon2: these parameters need libargon2", "Argon2: estes parâmetros precisam da libargon2"},
    {"KDF parameters: Argon2 secret or associated data too long",
     "parâmetros da KDF: segredo ou dados associados do Argon2 demasiado longos"},
    {"KDF parameters: unknown KDF", "parâmetros da KDF: KDF desconhecida"},
    {"KDF parameters: AES-KDF seed has size {}", "parâmetros da KDF: a semente do AES-KDF tem tamanho {}"},
    {"KDF parameters: Argon2 memory {} bytes is too little",
     "parâmetros da KDF: {} bytes de memória Argon2 é pouco"},
    {"KDF parameters: invalid Argon2 iterations {}", "parâmetros da KDF: iterações Argon2 inválidas {}"},
    {"KDF parameters: invalid Argon2 parallelism {}", "parâmetros da KDF: paralelismo Argon2 inválido {}"},
    {"KDF parameters: invalid Argon2 salt size {}", "parâmetros da KDF: tamanho de sal Argon2 inválido {}"},
    {"KDF parameters: unsupported Argon2 version {}", "parâmetros da KDF: versão Argon2 não suportada {}"},
    {"KDF parameters: {} has the wrong type", "parâmetros da KDF: {} tem o tipo errado"},
    {"KDF parameters: {} is missing", "parâmetros da KDF: {} está em falta"},
    {"KDF parameters: Argon2 asks for {} MiB of memory, more than this machine has",
     "parâmetros da KDF: o Argon2 pede {} MiB de memória, mais do que esta máquina tem"},
    {"KDF parameters: deriving would take about {} s, more than {} s",
     "parâmetros da KDF: derivar levaria cerca de {} s, mais de {} s"},
    {"Argon2: {}", "Argon2: {}"},
    {"gzip: the compressed data changed", "gzip: os dados comprimidos mudaram"},
    {"gzip: the compressed data is damaged", "gzip: os dados comprimidos estão danificados"},
    {"gzip: unexpected end of compressed data", "gzip: fim inesperado dos dados comprimidos"},
    {"gzip: the uncompressed data is too large", "gzip: os dados descomprimidos são demasiado grandes"},
    {"gzip: cannot start inflate", "gzip: não foi possível começar a descompressão"},
    {"gzip: compression failed", "gzip: a compressão falhou"},
    {"XML document has no root group", "o documento XML não tem grupo raiz"},
    {"XML document is not a KeePassFile", "o documento XML não é um KeePassFile"},
    {"XML document declares a DTD", "o documento XML declara um DTD"},
    {"XML document: unexpected end at offset {}", "documento XML: fim inesperado na posição {}"},
    {"XML document: {} at offset {}", "documento XML: {} na posição {}"},
    {"XML document: {}", "documento XML: {}"},
    // What the document's reader finds wrong in the XML itself.
    {"NUL character", "carácter NUL"},
    {"a CDATA section is not closed", "uma secção CDATA não está fechada"},
    {"a comment is not closed", "um comentário não está fechado"},
    {"a processing instruction is not closed", "uma instrução de processamento não está fechada"},
    {"a start tag is not closed", "uma etiqueta de abertura não está fechada"},
    {"an element is not closed at the end of the document", "um elemento não está fechado no fim do documento"},
    {"an end tag does not match its start tag", "uma etiqueta de fecho não corresponde à sua etiqueta de abertura"},
    {"an end tag without its start tag", "uma etiqueta de fecho sem a sua etiqueta de abertura"},
    {"attribute value not closed", "valor de atributo não fechado"},
    {"attribute value not in quotes", "valor de atributo sem aspas"},
    {"attribute without a value", "atributo sem valor"},
    {"bad attribute", "atributo inválido"},
    {"bad end tag", "etiqueta de fecho inválida"},
    {"bad markup", "marcação inválida"},
    {"bad processing instruction", "instrução de processamento inválida"},
    {"bad start tag", "etiqueta de abertura inválida"},
    {"no document element", "não há elemento de documento"},
    {"bad ID of XML element Binary", "ID inválido no elemento XML Binary"},
    {"bad Ref of XML element Binary", "Ref inválido no elemento XML Binary"},
    {"bad UUID size in XML element {}", "tamanho de UUID inválido no elemento XML {}"},
    {"bad value of XML element {}", "valor inválido no elemento XML {}"},
    {"attachment in XML element {}: {}", "anexo no elemento XML {}: {}"},
    {"attachment reference {} is not in Meta/Binaries", "a referência de anexo {} não está em Meta/Binaries"},
    {"duplicate attachment ID {} in Meta/Binaries", "ID de anexo {} repetido em Meta/Binaries"},
    {"entries nested deeper than {} levels", "entradas aninhadas a mais de {} níveis"},
    {"groups nested deeper than {} levels", "grupos aninhados a mais de {} níveis"},
    {"groups or entries nested deeper than {} levels", "grupos ou entradas aninhados a mais de {} níveis"},
    {"the document could not be read", "não foi possível ler o documento"},
    {"the file could not be read", "não foi possível ler o ficheiro"},
    {"the file could not be written", "não foi possível escrever o ficheiro"},
    {"a group cannot be moved into itself or a descendant",
     "não é possível mover um grupo para dentro de si próprio ou de um descendente"},
    {"the root group cannot be moved", "não é possível mover o grupo raiz"},
    {"entry not found", "entrada não encontrada"},
    {"group not found", "grupo não encontrado"},
    {"target group not found", "grupo de destino não encontrado"},
    {"unknown inner stream cipher", "cifra da sequência interna desconhecida"},
};

}  // namespace core
