/*
 * Dry run of generating: it loads a batch in a read transaction, plans each record with the
 * planRecord the posting operation uses, and answers how many holdings would move.
 */
#include "GenerationPlan_p.h"
#include "AppServerEngine_p.h"
#include "PostingBatch_p.h"
#include <exception>

int planGeneration(AppServerEngine &engine, int operatorId, const QList<int> &ids, const QDate &date, QString *error)
{
    try {
        ServerDb &db = engineDatabase(engine);
        ServerDb::Transaction tx(db, ServerDb::Mode::Read);
        OpContext ctx(db, operatorId, QStringLiteral("CreateData_ARCLS"));
        const PostingBatch batch = loadPostingBatch(ctx, ids, date, false);
        QSet<int> posted;   // holdings moved by the batch's earlier records
        // planRecord runs before its holding joins the set, so a record meets only holdings of
        // earlier ids.
        for (int id : ids)
            posted.insert(planRecord(ctx, batch, id, posted).holding->id);
        tx.commit();
        return int(posted.size());
    } catch (const ServiceError &e) {
        if (error)
            *error = e.text();
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return -1;
}
