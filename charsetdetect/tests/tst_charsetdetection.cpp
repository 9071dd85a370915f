// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the charset detectors: a set of texts in
// many charsets, made here from known text with Qt's encoders, on which both
// detectors are measured (the rates are printed), and the detection a parse
// applies through ParseOptions.

#include <quorvel/charsetdetection.h>
#include <quorvel/content.h>
#include <quorvel/diagnostics.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

struct Sample
{
    const char *language;
    const char *text; // UTF-8
};

// Two subjects and one paragraph per language.
const Sample samples[] = {
    { "ru", "Привет, как дела?" },
    { "ru", "Счёт за январь во вложении" },
    { "ru", "Добрый день! Высылаю вам обновлённый отчёт о продажах за прошлый квартал. Пожалуйста, посмотрите "
            "таблицу во вложении и сообщите, если у вас появятся вопросы или замечания. Встреча по итогам "
            "запланирована на следующую среду в десять часов утра, в большой переговорной на третьем этаже. "
            "С уважением, Анна." },
    { "el", "Καλημέρα, τι κάνεις;" },
    { "el", "Η συνάντηση της Τρίτης" },
    { "el", "Καλησπέρα σας. Σας στέλνω τη νέα έκδοση της αναφοράς για το τρίτο τρίμηνο. Παρακαλώ ελέγξτε τους "
            "πίνακες στο συνημμένο αρχείο και ενημερώστε με αν έχετε ερωτήσεις. Η επόμενη συνάντηση θα γίνει "
            "την Πέμπτη στις δέκα το πρωί στο γραφείο μας στην Αθήνα. Με εκτίμηση, Νίκος." },
    { "he", "שלום, מה שלומך?" },
    { "he", "הפגישה ביום שלישי" },
    { "he", "שלום רב. מצורף הדוח המעודכן על המכירות ברבעון האחרון. אנא עברו על הטבלאות בקובץ המצורף ועדכנו "
            "אותי אם יש לכם שאלות או הערות. הפגישה הבאה תתקיים ביום חמישי בשעה עשר בבוקר במשרד בתל אביב. "
            "בברכה, דנה." },
    { "ar", "مرحبا، كيف حالك؟" },
    { "ar", "اجتماع يوم الثلاثاء" },
    { "ar", "مساء الخير. أرسل لكم التقرير المحدث عن المبيعات في الربع الأخير. يرجى مراجعة الجداول في الملف "
            "المرفق وإبلاغي إذا كانت لديكم أي أسئلة أو ملاحظات. سيعقد الاجتماع القادم يوم الخميس في الساعة "
            "العاشرة صباحا في مكتبنا في القاهرة. مع تحياتي، سارة." },
    { "tr", "Toplantı yarın saat onda" },
    { "tr", "Günaydın, nasılsın?" },
    { "tr", "İyi günler. Geçen çeyreğe ait güncellenmiş satış raporunu ekte gönderiyorum. Lütfen tabloları "
            "inceleyin ve sorularınız olursa bana bildirin. Bir sonraki toplantı perşembe günü saat onda "
            "İstanbul ofisimizde yapılacak. Saygılarımla, Ayşe." },
    { "pl", "Dzień dobry, jak się masz?" },
    { "pl", "Spotkanie w przyszły wtorek" },
    { "pl", "Dzień dobry. W załączniku przesyłam zaktualizowany raport sprzedaży za ostatni kwartał. Proszę "
            "przejrzeć tabele i dać mi znać, jeśli pojawią się jakieś pytania lub uwagi. Następne spotkanie "
            "odbędzie się w czwartek o godzinie dziesiątej w naszym biurze w Krakowie. Z poważaniem, Małgorzata." },
    { "cs", "Dobrý den, jak se máte?" },
    { "cs", "Faktura za leden v příloze" },
    { "cs", "Dobrý den, v příloze posílám aktualizovanou zprávu o prodeji za poslední čtvrtletí. Prosím, "
            "projděte si tabulky a dejte mi vědět, pokud budete mít nějaké dotazy nebo připomínky. Příští "
            "schůzka se uskuteční ve čtvrtek v deset hodin dopoledne v naší kanceláři v Brně. S pozdravem, Jiří." },
    { "de", "Rechnung für März – 50 €" },
    { "de", "Grüße aus München" },
    { "de", "Guten Tag, anbei sende ich Ihnen den überarbeiteten Bericht über die Verkäufe im letzten Quartal. "
            "Bitte prüfen Sie die Tabellen im Anhang und melden Sie sich, wenn Sie Fragen haben. Das nächste "
            "Treffen findet am Donnerstag um zehn Uhr in unserem Büro in Köln statt. Die Kosten betragen "
            "„etwa“ 200 € pro Person. Mit freundlichen Grüßen, Jürgen." },
    { "fr", "Réunion de l'équipe mardi" },
    { "fr", "Très bien, à bientôt" },
    { "fr", "Bonjour, vous trouverez ci-joint le rapport mis à jour sur les ventes du dernier trimestre. "
            "Merci de vérifier les tableaux et de me faire part de vos questions ou remarques éventuelles. "
            "La prochaine réunion aura lieu jeudi à dix heures dans notre bureau de Lyon. Bien à vous, Hélène." },
    { "ja", "会議の件について" },
    { "ja", "お世話になっております" },
    { "ja", "いつもお世話になっております。先日の打ち合わせの件ですが、資料を添付いたしましたのでご確認ください。"
            "ご不明な点がございましたら、お気軽にお問い合わせください。次回の会議は来週の木曜日午前十時から、"
            "本社の第三会議室で行う予定です。よろしくお願いいたします。山田" },
    { "zh-Hans", "关于下周会议的通知" },
    { "zh-Hans", "你好，最近怎么样？" },
    { "zh-Hans", "您好！附件是上个季度销售情况的最新报告，请您查看附件中的表格，如果有任何问题或意见，请及时告诉"
                 "我。下一次会议定于下周四上午十点在北京总部的三号会议室举行。谢谢！此致敬礼，王明" },
    { "zh-Hant", "關於下週會議的通知" },
    { "zh-Hant", "你好，最近怎麼樣？" },
    { "zh-Hant", "您好！附件是上個季度銷售情況的最新報告，請您查看附件中的表格，如果有任何問題或意見，請及時告訴"
                 "我。下一次會議定於下週四上午十點在台北總部的三號會議室舉行。謝謝！陳明" },
    { "ko", "다음 주 회의 안내" },
    { "ko", "안녕하세요, 잘 지내세요?" },
    { "ko", "안녕하세요. 지난 분기 판매 보고서를 첨부하여 보내드립니다. 첨부 파일의 표를 확인하시고 질문이나 의견이 "
            "있으시면 알려 주시기 바랍니다. 다음 회의는 다음 주 목요일 오전 열 시에 서울 본사 제삼 회의실에서 열릴 "
            "예정입니다. 감사합니다. 김민수" },
};

// The charsets each language is written in.
const std::pair<const char *, const char *> charsets[] = {
    { "ru", "windows-1251" },
    { "ru", "KOI8-R" },
    { "ru", "ISO-8859-5" },
    { "el", "ISO-8859-7" },
    { "el", "windows-1253" },
    { "he", "windows-1255" },
    { "he", "ISO-8859-8" },
    { "ar", "windows-1256" },
    { "ar", "ISO-8859-6" },
    { "tr", "windows-1254" },
    { "tr", "ISO-8859-9" },
    { "pl", "ISO-8859-2" },
    { "pl", "windows-1250" },
    { "cs", "ISO-8859-2" },
    { "cs", "windows-1250" },
    { "de", "windows-1252" },
    { "fr", "ISO-8859-1" },
    { "fr", "windows-1252" },
    { "ja", "Shift_JIS" },
    { "ja", "EUC-JP" },
    { "zh-Hans", "GB18030" },
    { "zh-Hant", "Big5" },
    { "ko", "EUC-KR" },
};

// One text of the set: the known text, its bytes in a charset.
struct Case
{
    QString text;
    QByteArray charset;
    QByteArray bytes;
    bool isShort;
};

QList<Case> testSet()
{
    QList<Case> cases;
    for (const auto &[language, charset] : charsets) {
        for (const Sample &sample : samples) {
            if (qstrcmp(sample.language, language) != 0) {
                continue;
            }
            const QString text = QString::fromUtf8(sample.text);
            QStringEncoder encoder(charset);
            const QByteArray bytes = encoder.encode(text);
            if (!encoder.isValid() || encoder.hasError()) {
                continue;
            }
            // Some charsets cannot write every character (a Latin-1 euro
            // sign): only texts that go there and back are in the set.
            QStringDecoder decoder(charset);
            if (QString(decoder.decode(bytes)) != text) {
                continue;
            }
            cases.append({ text, QByteArray(charset), bytes, bytes.size() < 60 });
        }
    }
    return cases;
}

// Whether the guess reads the bytes back as the known text: charsets that
// read them alike (ISO-8859-1 and windows-1252 for text without C1 bytes)
// are both right.
bool readsBack(const CharsetGuess &guess, const Case &c)
{
    if (guess.charset.isEmpty()) {
        return false;
    }
    QStringDecoder decoder(guess.charset.constData());
    return decoder.isValid() && QString(decoder.decode(c.bytes)) == c.text;
}

struct Rates
{
    int shortRight = 0;
    int shortAll = 0;
    int longRight = 0;
    int longAll = 0;
};

Rates measure(CharsetDetector detector, const QList<Case> &cases, int minimumConfidence)
{
    Rates rates;
    for (const Case &c : cases) {
        const CharsetGuess guess = detector(c.bytes);
        const bool right = guess.confidence >= minimumConfidence && readsBack(guess, c);
        // QUORVEL_DETECTION_DETAILS=1 prints every miss.
        if (!right && minimumConfidence == 0 && qEnvironmentVariableIsSet("QUORVEL_DETECTION_DETAILS")) {
            qInfo("  miss: %s %s text of %lld bytes: %s %d", c.charset.constData(), c.isShort ? "short" : "long",
                static_cast<long long>(c.bytes.size()), guess.charset.constData(), guess.confidence);
        }
        (c.isShort ? rates.shortAll : rates.longAll) += 1;
        (c.isShort ? rates.shortRight : rates.longRight) += right ? 1 : 0;
    }
    return rates;
}

QString percent(int right, int all)
{
    return QStringLiteral("%1/%2 (%3 %)").arg(right).arg(all).arg(all ? right * 100 / all : 0);
}

} // namespace

class TestCharsetDetection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The set holds at least 50 texts in at least 10 charsets.
    void testSetIsLargeEnough()
    {
        const QList<Case> cases = testSet();
        QSet<QByteArray> names;
        for (const Case &c : cases) {
            names.insert(c.charset);
        }
        QVERIFY2(cases.size() >= 50, qPrintable(QString::number(cases.size())));
        QVERIFY2(names.size() >= 10, qPrintable(QString::number(names.size())));
    }

    // Both detectors on the set, short subjects and long paragraphs apart;
    // the rates are printed for the record. Each must read back most long
    // texts: a floor far below what they give, to catch a broken build (a
    // detector that names nothing), not to pin a figure.
    void detectionRates()
    {
        const QList<Case> cases = testSet();
        for (const auto &[detector, name] :
            { std::pair { CharsetDetection::Detector::Icu, "ICU ucsdet" },
                std::pair { CharsetDetection::Detector::Uchardet, "uchardet" } }) {
            if (!CharsetDetection::isAvailable(detector)) {
                qInfo("%s: not built in", name);
                continue;
            }
            const CharsetDetector function = detector == CharsetDetection::Detector::Icu
                ? &CharsetDetection::detectWithIcu
                : &CharsetDetection::detectWithUchardet;
            for (const int minimum : { 0, 10, 30, 50 }) {
                const Rates rates = measure(function, cases, minimum);
                qInfo("%s, confidence >= %d: short %s, long %s", name, minimum,
                    qPrintable(percent(rates.shortRight, rates.shortAll)),
                    qPrintable(percent(rates.longRight, rates.longAll)));
                if (minimum == 0) {
                    QVERIFY(rates.longRight * 2 > rates.longAll);
                }
            }
        }
    }

    void detectorsNameNothingForNothing()
    {
        QVERIFY(CharsetDetection::detectWithIcu(QByteArrayView()).charset.isEmpty()
            || CharsetDetection::detectWithIcu(QByteArrayView()).confidence < 50);
        QVERIFY(CharsetDetection::detectWithUchardet(QByteArrayView()).charset.isEmpty());
    }

    // The detection a parse applies: to unlabelled 8-bit text that is not
    // UTF-8 (a body, raw header text), above the confidence and length
    // asked; never to a label that decodes the text.
    void parseGuessesUnlabelledText_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<int>("sample");
        QTest::addColumn<bool>("guessed");

        QTest::newRow("unlabelled Russian body") << QByteArray("Content-Type: text/plain\n") << QByteArray("windows-1251")
                                                 << 2 << true;
        QTest::newRow("US-ASCII label, Japanese body")
            << QByteArray("Content-Type: text/plain; charset=us-ascii\n") << QByteArray("Shift_JIS") << 29 << true;
        QTest::newRow("ISO-8859-1 label holding windows-1252 is relabelled, not guessed")
            << QByteArray("Content-Type: text/plain; charset=iso-8859-1\n") << QByteArray("windows-1252") << 23
            << false;
        QTest::newRow("declared KOI8-R is never overridden")
            << QByteArray("Content-Type: text/plain; charset=koi8-r\n") << QByteArray("KOI8-R") << 2 << false;
    }
    void parseGuessesUnlabelledText()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, charset);
        QFETCH(int, sample);
        QFETCH(bool, guessed);
        const QString text = QString::fromUtf8(samples[sample].text);
        QStringEncoder encoder(charset.constData());
        const QByteArray raw = head + "Subject: x\n\n" + QByteArray(encoder.encode(text)) + "\n";

        auto message = std::make_unique<Message>();
        message->setContent(raw);
        ParseOptions options;
        options.setCollectDiagnostics(true);
        QVERIFY(CharsetDetection::enable(options));
        message->parse(options);
        QCOMPARE(message->decodedTextView(), text);
        QStringList guesses;
        for (const Diagnostic &d : message->diagnostics()) {
            if (d.code == DiagnosticCode::CharsetGuessed) {
                guesses << QString::fromLatin1(d.item);
            }
        }
        QCOMPARE(guesses.size(), guessed ? 1 : 0);
        if (guessed) {
            QVERIFY2(guesses.first().startsWith(QString::fromLatin1(charset), Qt::CaseInsensitive),
                qPrintable(guesses.first()));
        }

        // Without the detector the same body is read in the fallback.
        auto plain = std::make_unique<Message>();
        plain->setContent(raw);
        plain->parse();
        QCOMPARE(plain->decodedTextView() == text, !guessed);
    }

    // Raw 8-bit header text too; text shorter than the minimum length, or a
    // guess below the minimum confidence, falls back as without a detector.
    void parseGuessesHeaderText()
    {
        const QString subject = QString::fromUtf8(samples[1].text);
        QStringEncoder encoder("KOI8-R");
        const QByteArray raw = "Subject: " + QByteArray(encoder.encode(subject)) + "\n\nx\n";
        ParseOptions options;
        QVERIFY(CharsetDetection::enable(options));
        options.setMinimumDetectionConfidence(0);
        auto message = std::make_unique<Message>();
        message->setContent(raw);
        message->parse(options);
        const QString read = message->subject(false)->asUnicodeString();

        options.setMinimumDetectionLength(1000);
        auto tooShort = std::make_unique<Message>();
        tooShort->setContent(raw);
        tooShort->parse(options);
        auto plain = std::make_unique<Message>();
        plain->setContent(raw);
        plain->parse();
        QCOMPARE(tooShort->subject(false)->asUnicodeString(), plain->subject(false)->asUnicodeString());
        // What ICU makes of a short subject is what the measurement shows;
        // either way it is never read as the fallback reads it.
        QVERIFY(read != plain->subject(false)->asUnicodeString() || read == subject);
    }
};

QTEST_GUILESS_MAIN(TestCharsetDetection)
#include "tst_charsetdetection.moc"
